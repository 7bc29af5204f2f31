// The module handle, the tick count and the debugger check, against the running test program.
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "test_util.h"

namespace {

int local_function() { return 1; }
const int kLocalData = 5;

TEST(ModuleHandle, SameForEveryAddressOfOneModule) {
  void* code = nullptr;
  void* seam = nullptr;
  void* data = nullptr;
  ASSERT_NE(platform::module_handle_from_address(reinterpret_cast<const void*>(&local_function), &code), 0);
  ASSERT_NE(platform::module_handle_from_address(reinterpret_cast<const void*>(&platform::tick_count), &seam), 0);
  ASSERT_NE(platform::module_handle_from_address(&kLocalData, &data), 0);
  EXPECT_NE(code, nullptr);
  EXPECT_EQ(code, seam);
  EXPECT_EQ(code, data);

  // A function of the C library lives in another module.
  void* other = nullptr;
  ASSERT_NE(platform::module_handle_from_address(reinterpret_cast<const void*>(&getpid), &other), 0);
  EXPECT_NE(other, code);
}

TEST(ModuleHandle, NoModuleLeavesTheOutputAlone) {
  int junk = 0;
  void* module = &junk;
  EXPECT_EQ(platform::module_handle_from_address(reinterpret_cast<const void*>(16), &module), 0);
  EXPECT_EQ(module, &junk);
  EXPECT_EQ(platform::module_handle_from_address(&kLocalData, nullptr), 0);
}

TEST(TickCount, CountsMilliseconds) {
  const uint32_t before = platform::tick_count();
  usleep(30 * 1000);
  // A 32-bit difference, as callers take it, so a wrap in between does no harm.
  EXPECT_GE(static_cast<uint32_t>(platform::tick_count() - before), 30u);
}

TEST(Debugger, SeenOnlyWhileTraced) {
  EXPECT_EQ(platform::debugger_present(), 0);
  // A child that asks to be traced by this process has a tracer from then on.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(12);
    _exit(platform::debugger_present() != 0 ? 10 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 12) GTEST_SKIP() << "ptrace is not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 10);
}

}  // namespace
