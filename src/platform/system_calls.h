// The real system calls behind the replaceable table of platform.h, one definition per
// platform. Only the platform files include this.
#pragma once

#include "platform/platform.h"

namespace platform::detail {

bool real_create_process(const char16_t* command_line, const StartupInfo& startup, ProcessInfo* info);
uint32_t real_executable_path(char16_t* buffer, uint32_t capacity);
bool real_copy_file(const char16_t* from, const char16_t* to);

}  // namespace platform::detail
