/*
 * Keeps the start count in a locked file through Win32 calls and refuses to spawn a sleeper, which
 * ends the converter as a script fault.
 */
#include <charconv>
#include <memory>

#include "test_converter_system.h"
#include "win32_support.h"  // the converter's: <windows.h> and the UTF-8 conversions

namespace testconv {

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

}  // namespace

std::optional<int> increment_count(const std::string& path, std::string* error) {
  // Sharing for read and write lets starts running at once all open the file and queue at the lock
  // instead of failing here.
  HANDLE raw = ::CreateFileW(rendox::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (raw == INVALID_HANDLE_VALUE) {
    *error = "cannot open the start count " + path + ": " +
             rendox::system_error_text(::GetLastError());
    return std::nullopt;
  }
  // Owned only after the check above: INVALID_HANDLE_VALUE is not null, so the deleter would try
  // to close it.
  std::unique_ptr<void, HandleCloser> file(raw);
  OVERLAPPED whole{};
  // Waits for the lock; the zero offset in `whole` and the two MAXDWORD halves of the length cover
  // the whole file.
  if (!::LockFileEx(raw, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    *error = "cannot lock the start count " + path + ": " +
             rendox::system_error_text(::GetLastError());
    return std::nullopt;
  }
  char buffer[32] = {};
  DWORD got = 0;
  int value = 0;
  bool done = ::ReadFile(raw, buffer, sizeof buffer - 1, &got, nullptr) != 0;
  if (done && got > 0) std::from_chars(buffer, buffer + got, value);
  ++value;
  const std::string text = std::to_string(value) + "\n";
  DWORD written = 0;
  // The read moved the file pointer, and SetEndOfFile cuts at the pointer, so it goes back to 0
  // first; SetFilePointer returns the new position, hence the comparison with 0.
  done = done && ::SetFilePointer(raw, 0, nullptr, FILE_BEGIN) == 0 && ::SetEndOfFile(raw) &&
         ::WriteFile(raw, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
  // The error text is built before UnlockFileEx can replace the last error.
  if (!done)
    *error = "cannot update the start count " + path + ": " +
             rendox::system_error_text(::GetLastError());
  ::UnlockFileEx(raw, 0, MAXDWORD, MAXDWORD, &whole);
  if (!done) return std::nullopt;
  return value;
}

std::optional<long> spawn_sleeper(long, std::string* error) {
  // Windows has no process groups for the sleeper to stay in; the tests of that are POSIX's.
  *error = "spawn-sleeper needs POSIX process groups";
  return std::nullopt;
}

}  // namespace testconv
