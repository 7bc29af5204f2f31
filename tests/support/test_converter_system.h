// The test converter's calls that differ between the systems: test_converter_posix.cpp and
// test_converter_windows.cpp. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>

namespace testconv {

// Adds one to the number held in the file (a new or empty file holds 0) under an exclusive
// lock, so that starts running at once count apart; gives the new value, or none with `error`.
std::optional<int> increment_count(const std::string& path, std::string* error);

// Starts a child that sleeps for `milliseconds` in the converter's process group, with its
// standard handles on the null device; gives its process id, or none with `error`.
std::optional<long> spawn_sleeper(long milliseconds, std::string* error);

}  // namespace testconv
