// What the converter tests need of the operating system beside test_system.h (fixtures/), one
// set of helpers for both systems: test_platform_posix.h and test_platform_windows.h. Texts are
// UTF-8.
//
//   executable_path()               the running test program
//   running_under_wine()            whether Windows is Wine (whose crypt32 has limits)
//   run_process(argv, stderr_file)  starts argv[0] without a shell, standard input and output on
//                                   the null device, standard error into the file, and waits
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessExit {
  long pid = -1;
  long code = -1;  // -1 when the process did not exit normally (a POSIX signal)
};

}  // namespace testsupport

#ifdef _WIN32
#include "test_platform_windows.h"
#else
#include "test_platform_posix.h"
#endif
