// Internal to qorvel's runtime side: what its files share with each other and with reset().
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace hostemu::detail {

// Appends one entry to the call log.
void log_call(const char* name, std::initializer_list<int64_t> args = {});
int64_t address_of(const void* pointer);
void record_runtime_error(const std::u16string& text);

// The OS path for a host path.
std::filesystem::path os_path(std::u16string_view path);

// Removes the temporary files handed out so far; gives how many entries went.
int32_t remove_temporary_files();

// Pieces of hostemu::reset().
void reset_sessions();
void reset_environment();
void reset_values();      // system constants, server values
void reset_runstate();    // run state, call log, message boxes, run-time errors
void reset_durations();

// ---- The few calls that differ between operating systems (posix_only.cpp, win32_only.cpp)
// The separator that joins the private directory and a temporary name: '/' or a backslash.
extern const char kPathSeparator;
// Creates a fresh private directory (mode 0700) for temporary names; empty on failure, with
// `error` set.
std::string make_private_directory(std::string& error);
// An id of the running process (a forked child has its own).
int64_t current_process();
// The process environment as UTF-8 name/value pairs.
std::vector<std::pair<std::string, std::string>> process_environment();
// Copies `from` to `to`, replacing a file there; the system's error on failure. (MinGW's
// std::filesystem::copy_file refuses to replace one.)
std::error_code copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Opens for reading bytes; null with errno set on failure.
std::FILE* open_for_reading(const std::filesystem::path& path);
// Creates or empties the file for writing bytes; a new file gets mode 0600.
std::FILE* open_for_private_writing(const std::filesystem::path& path);
// Creates the file for writing bytes only when no file or link of that name exists; null with
// errno set on failure (EEXIST when the name is taken).
std::FILE* open_new_for_writing(const std::filesystem::path& path);

}  // namespace hostemu::detail
