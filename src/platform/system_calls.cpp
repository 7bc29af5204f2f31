// The replaceable system-call table, the same on every platform: the public calls that can fail
// go through it, so a test can make one fail without a broken machine.
#include "platform/system_calls.h"

namespace platform {

SystemCalls& system_calls() {
  static SystemCalls calls{detail::real_create_process, detail::real_executable_path,
                           detail::real_copy_file};
  return calls;
}

bool create_process(const char16_t* command_line, const StartupInfo& startup, ProcessInfo* info) {
  return system_calls().create_process(command_line, startup, info);
}

uint32_t executable_path(char16_t* buffer, uint32_t capacity) {
  return system_calls().executable_path(buffer, capacity);
}

bool copy_file(const char16_t* from, const char16_t* to) { return system_calls().copy_file(from, to); }

}  // namespace platform
