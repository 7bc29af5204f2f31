/*
 * Gives the program its arguments, environment values and file access through Win32 calls, with
 * UTF-8 on the caller's side and UTF-16 towards the system. Text crosses that border in to_wide
 * and to_utf8, and failure codes become messages in system_error_text. Both writers share
 * open_and_write, while reading has its own loop, bounded by a size limit. Handle owns each opened
 * file, so early returns close it too.
 */
#include "win32_support.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "system.h"

namespace rendox {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // CreateFileW signals failure with INVALID_HANDLE_VALUE, many other Win32 calls with null;
  // neither may reach CloseHandle.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Closes now, for callers that must see the result of the close.
  bool close() {
    BOOL closed = ::CloseHandle(handle_);
    // Marks the handle as gone, so that the destructor does not close it a second time.
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

// `disposition` is CREATE_ALWAYS (empties an existing file) or OPEN_ALWAYS; `access` is
// GENERIC_WRITE or FILE_APPEND_DATA, which puts every write at the end.
WriteOutcome open_and_write(const std::string& path, DWORD access, DWORD disposition,
                            std::string_view text, std::string* error) {
  Handle file(::CreateFileW(to_wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    *error = system_error_text(::GetLastError());
    return WriteOutcome::CannotCreate;
  }
  size_t done = 0;
  while (done < text.size()) {
    // WriteFile takes a 32-bit count, so one call gets at most 1 GiB: 2.5 GiB go out as 1, 1 and
    // 0.5 when each call writes its whole portion.
    const DWORD portion = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), text.data() + done, portion, &written, nullptr)) {
      *error = system_error_text(::GetLastError());
      return WriteOutcome::CannotWrite;
    }
    done += written;
  }
  if (!file.close()) {
    *error = system_error_text(::GetLastError());
    return WriteOutcome::CannotWrite;
  }
  return WriteOutcome::Written;
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
  // The conversion call treats a length of zero as an error, so empty text returns before it.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The call without a buffer only measures. As the length is passed explicitly, no terminating
  // NUL is counted: the two bytes of "é" give 1.
  int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), needed);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Measures first, as in to_wide; for CP_UTF8 the two last arguments, default character and its
  // flag, have to be null.
  int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), needed, nullptr, nullptr);
  return utf8;
}

std::string system_error_text(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast. IGNORE_INSERTS leaves placeholders such as %1 alone, since no values
  // are passed for them.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length ? std::wstring(text, length) : std::wstring();
  if (text) ::LocalFree(text);
  // System messages usually end in a full stop and a line break, which would stand awkwardly
  // before the code added below.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  char number[32];
  std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
  // A code without a system text still yields its number, such as "error 5".
  return message.empty() ? std::string(number) : to_utf8(message) + " (" + number + ")";
}

// The narrow arguments are ignored, as they need not be UTF-8; the UTF-16 command line is split
// again instead.
std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  // The pointer array and its strings are one block, released by a single LocalFree.
  std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  if (!words) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(words.get()[i]));
  return arguments;
}

std::optional<std::string> environment_value(const char* name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(256, L'\0');
  // A 300-character value returns 301 at first; the buffer grows to 301 and the second call
  // returns 300, which fits. It loops because the value may grow between calls.
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD needed = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                             static_cast<DWORD>(value.size()));
    // Zero comes back for an empty variable as well as a missing one. The last error tells them
    // apart, which is why it is reset before the call.
    if (needed == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Within the buffer, the result counts the characters without the NUL; beyond it, with.
    if (needed < value.size()) {
      value.resize(needed);
      return to_utf8(value);
    }
    value.resize(needed);
  }
}

ReadOutcome read_regular_file(const std::string& path, size_t limit, std::string* bytes,
                              std::string* error) {
  // Backup semantics let a folder open, so that it reads as "not a regular file".
  Handle file(::CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    // Kept in a variable because building the message makes further system calls that may replace
    // the last error.
    DWORD code = ::GetLastError();
    *error = system_error_text(code);
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                       : ReadOutcome::Failed;
  }
  // Pipes and character devices (NUL, CON) are no regular files, nor is a folder.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return ReadOutcome::NotRegular;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    *error = system_error_text(::GetLastError());
    return ReadOutcome::Failed;
  }
  // A folder also counts as FILE_TYPE_DISK, so only its attributes give it away.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ReadOutcome::NotRegular;

  bytes->clear();
  char chunk[65536];
  // Runs once more at exactly `limit` bytes, so a file of that size can still reach its end and
  // succeed; one byte more makes it TooLarge.
  while (bytes->size() <= limit) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      *error = system_error_text(::GetLastError());
      return ReadOutcome::Failed;
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) return ReadOutcome::Read;
    bytes->append(chunk, got);
  }
  bytes->clear();
  return ReadOutcome::TooLarge;
}

WriteOutcome write_file(const std::string& path, std::string_view text, std::string* error) {
  return open_and_write(path, GENERIC_WRITE, CREATE_ALWAYS, text, error);
}

bool append_to_file(const std::string& path, std::string_view text, std::string* error) {
  // CannotCreate and CannotWrite both become false; only `error` tells what went wrong. Empty text
  // still creates a missing file.
  return open_and_write(path, FILE_APPEND_DATA, OPEN_ALWAYS, text, error) ==
         WriteOutcome::Written;
}

}  // namespace rendox
