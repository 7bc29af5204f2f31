// The converter's side of the file protocol: the argument file named after -cfg and the
// message file named after the last -msg-file. Shared by the stand-in converter and the test
// converter so that both read the argument file the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rendox {

// The largest argument file read: the module's own files are a few KiB; anything far larger is
// not one of them (a device, a stray name) and is refused before it costs the memory.
constexpr size_t kArgumentFileLimit = size_t{4} << 20;

// Reads the argument file: UTF-8, one argument per line, each line ending in "\n" or "\r\n".
// A last line without a line end still counts. False with `error` set when it cannot be read,
// is no regular file or is larger than kArgumentFileLimit.
bool read_argument_file(const std::string& path, std::vector<std::string>* lines,
                        std::string* error);

// Creates or empties the message file (mode 0600 when created, where the system has modes) and
// writes `text` as it is. False with `error` set when it cannot be written.
bool write_message_file(const std::string& path, std::string_view text, std::string* error);

}  // namespace rendox
