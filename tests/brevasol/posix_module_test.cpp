// What only a POSIX build of the module can show: its dynamic symbols as nm lists them (the
// Windows build reads brevasol.dll's tables with objdump instead) and a debugger attached
// through fork and ptrace.
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "host_fixture.h"
#include "loaded_module.h"

namespace {

using module_test::Module;

class ModuleTest : public testing_host::HostTest {};

TEST(ModuleExports, MyDllMainIsTheOnlyExport) {
  const std::string command = std::string("nm -D --defined-only '") + BREVASOL_MODULE_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t last = text.rfind(' ');
    const std::string type = text.size() > 17 ? text.substr(17, 1) : "";
    // Version definitions (type A) are not functions or data.
    if (last != std::string::npos && type != "A") symbols.insert(text.substr(last + 1));
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(symbols, std::set<std::string>{"MyDllMain"});
}

TEST_F(ModuleTest, WithADebuggerAttachedTheStopBoxIsNotShown) {
  hostemu::set_env(u"QUORNASTOPINMAIN", u"1");
  // Made here, so that this process, not the child leaving with _exit, removes it at the end.
  ASSERT_FALSE(hostemu::temp_directory().empty());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child is traced by the test from here on, as under a debugger.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(12);
    Module module;
    if (!module.loaded()) _exit(13);
    const char16_t* texts[] = {u"stop here"};
    if (module.Call(texts) != -1) _exit(14);
    _exit(hostemu::message_boxes().empty() ? 10 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 12) GTEST_SKIP() << "ptrace is not allowed here";
  EXPECT_EQ(WEXITSTATUS(status), 10);
}

}  // namespace
