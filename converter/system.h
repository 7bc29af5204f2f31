// What the converters need of the operating system, one declaration for both systems:
// system_posix.cpp and system_windows.cpp. Texts and paths are UTF-8 throughout; the Windows
// side converts at its API calls, so names beyond ASCII survive there too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rendox {

// The program's arguments, argv[0] first. Windows reads its wide command line instead of
// argc/argv, whose narrow texts lose what the ANSI code page cannot hold.
std::vector<std::string> program_arguments(int argc, char** argv);

// An environment value, or none when it is not set.
std::optional<std::string> environment_value(const char* name);

enum class ReadOutcome {
  Read,        // `bytes` holds the whole file
  Missing,     // no such file (or folder on its path)
  NotRegular,  // a folder, device, FIFO or anything else that is not a regular file
  TooLarge,    // more than `limit` bytes
  Failed,      // cannot be opened or read for another reason; `error` says why
};

// Reads a regular file of at most `limit` bytes. It opens without waiting for a FIFO's
// writer and stops reading one byte past the limit, so neither a FIFO nor a device that never
// ends can hold it up.
ReadOutcome read_regular_file(const std::string& path, size_t limit, std::string* bytes,
                              std::string* error);

enum class WriteOutcome { Written, CannotCreate, CannotWrite };

// Creates the file or empties it, and writes `text` as it is (owner-only where the system has
// modes). `error` says why when it fails.
WriteOutcome write_file(const std::string& path, std::string_view text, std::string* error);

// Appends `text` to the file in one write, creating it when missing. False with `error` set.
bool append_to_file(const std::string& path, std::string_view text, std::string* error);

}  // namespace rendox
