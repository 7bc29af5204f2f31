// The converter cases of Windows alone. Fixtures in converter_test_support.h.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "converter_test_support.h"
#include "test_converter.h"

namespace {

using namespace convtest;

TEST_F(TestConverter, ExitCodesKeepAllTheirBits) {
  // 259 is STILL_ACTIVE, which the module's runner must tell from a process still running.
  testconv::set_script({"ok; exit 259"});
  write_file(argument_file(), lines_of({"-msg-file", message_file().string()}));
  Exit exit = start();
  EXPECT_EQ(exit.code, 259);
  EXPECT_EQ(read_file(message_file()), std::optional<std::string>("OK\n"));
}

TEST_F(TestConverter, SpawnSleeperIsAScriptFault) {
  testconv::set_script({"spawn-sleeper 1000; ok"});
  write_file(argument_file(), lines_of({"-msg-file", message_file().string()}));
  EXPECT_EQ(start().code, 97);
  std::vector<testconv::Start> starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].errors, std::vector<std::string>{"spawn-sleeper needs POSIX process groups"});
}

}  // namespace
