// Processes on Windows: CreateProcessW and the process handle's calls, as the module uses them.
#include <string>

#include "platform/platform.h"
#include "platform/system_calls.h"
#include "platform/win32_support.h"

namespace platform {

static_assert(kStillActive == STILL_ACTIVE, "GetExitCodeProcess's running code");
static_assert(kInfinite == INFINITE, "a wait without a limit");

namespace {

// CreateProcessW on copies of the texts it may write to; gives the call's error, 0 on success.
DWORD start(const char16_t* command_line, const StartupInfo& startup, PROCESS_INFORMATION* pi) {
  std::wstring command(detail::as_wide(command_line));
  std::wstring desktop(startup.desktop != nullptr ? detail::as_wide(startup.desktop) : L"");
  STARTUPINFOW si{};
  si.cb = startup.cb;
  si.dwFlags = startup.flags;
  si.lpDesktop = startup.desktop != nullptr ? desktop.data() : nullptr;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                     nullptr, &si, pi) == 0) {
    return GetLastError();
  }
  return ERROR_SUCCESS;
}

}  // namespace

// No application name (the program is the command line's first, quoted word), no security
// attributes, no handles inherited, CREATE_NO_WINDOW and nothing else, the host's environment
// and directory.
bool detail::real_create_process(const char16_t* command_line, const StartupInfo& startup,
                                 ProcessInfo* info) {
  if (command_line == nullptr || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  PROCESS_INFORMATION pi{};
  // Set again once the copies are released, for the caller to read.
  const DWORD error = start(command_line, startup, &pi);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  info->process = pi.hProcess;
  info->thread = pi.hThread;
  info->id = pi.dwProcessId;
  return true;
}

void wait_process(void* process, uint32_t milliseconds) {
  if (process != nullptr) WaitForSingleObject(process, milliseconds);
}

bool process_exit_code(void* process, uint32_t* code) {
  if (process == nullptr || code == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  DWORD exit_code = 0;
  if (GetExitCodeProcess(process, &exit_code) == 0) return false;
  *code = exit_code;
  return true;
}

bool terminate_process(void* process, uint32_t exit_code) {
  if (process == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return TerminateProcess(process, exit_code) != 0;
}

void close_handle(void* handle) {
  if (handle != nullptr) CloseHandle(handle);
}

}  // namespace platform
