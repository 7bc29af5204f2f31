// Windows forms of the helpers in test_platform.h; include that header instead.
#pragma once

#include <windows.h>

#include <memory>
#include <stdexcept>
#include "test_system.h"

namespace testsupport {

namespace detail {

[[noreturn]] inline void fail(const std::string& what) {
  throw std::runtime_error(what + " failed, error " + std::to_string(::GetLastError()));
}

// One word of a command line as CommandLineToArgvW and the C run-time split it again.
inline std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: double them there, and escape the quote.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

inline Handle inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail("CreateFileW " + path.string());
  return Handle(handle);
}

}  // namespace detail

inline std::filesystem::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) detail::fail("GetModuleFileNameW");
    // A result that fills the buffer may have been cut.
    if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
    buffer.resize(buffer.size() * 2);
  }
}

inline bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline ProcessExit run_process(const std::vector<std::string>& argv,
                               const std::filesystem::path& stderr_file) {
  std::wstring command_line;
  for (const std::string& arg : argv)
    command_line += (command_line.empty() ? L"" : L" ") + detail::quoted(testing_host::WideFromUtf8(arg));
  detail::Handle input = detail::inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  detail::Handle output = detail::inheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
  detail::Handle error = detail::inheritable(stderr_file, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process))
    detail::fail("CreateProcessW " + argv[0]);
  detail::Handle process_handle(process.hProcess);
  detail::Handle thread_handle(process.hThread);
  ProcessExit result;
  result.pid = static_cast<long>(process.dwProcessId);
  DWORD code = 0;
  if (::WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.hProcess, &code))
    detail::fail("waiting for " + argv[0]);
  result.code = static_cast<long>(code);
  return result;
}

}  // namespace testsupport
