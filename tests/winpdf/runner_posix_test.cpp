// The converter runner on POSIX: a converter stopped at the limit takes its own children with it,
// for the module kills its whole process group (Windows stops the converter alone).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "runner_fixture.h"
#include "test_converter.h"
#include "winpdf/winpdf.h"

namespace {

using runner_test::kTerminated;
using runner_test::RunnerTest;

TEST_F(RunnerTest, AConverterStoppedAtTheLimitTakesItsChildrenWithIt) {
  PDFSetConverterTimeLimitForTesting(300);
  testconv::ScopedScript script({"spawn-sleeper 30000; sleep 30000", "ok"});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Formats(), std::vector<std::u16string>{kTerminated});
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(starts[0].sleeper_pids.size(), 1u);
  const pid_t sleeper = static_cast<pid_t>(starts[0].sleeper_pids[0]);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string pid, name, state;
    gone = !(stat >> pid >> name >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
