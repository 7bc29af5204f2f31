// The converter runner on POSIX: a converter stopped at the limit takes its own children with it,
// for the module kills its whole process group (Windows stops the converter alone); files that are
// devices (a full disk, an endless message file).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runner_fixture.h"
#include "test_converter.h"
#include "winpdf/winpdf.h"

namespace {

using runner_test::kFailed;
using runner_test::kTerminated;
using runner_test::RunnerTest;

TEST_F(RunnerTest, AConverterStoppedAtTheLimitTakesItsChildrenWithIt) {
  PDFSetConverterTimeLimitForTesting(2000);  // room for a slow start on a loaded machine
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


TEST_F(RunnerTest, AnArgumentFileOnAFullDiskStartsNothing) {
  // /dev/full: a short file fails at the close, which writes the buffer; a long argument already
  // at its write.
  ExpectArgumentFileFailures({
      {"full disk at the close", nullptr, 8, u"No space left on device"},
      {"full disk at a write", nullptr, 100000, u"No space left on device"},
  });
}

TEST_F(RunnerTest, AMessageFileOfEndlessNulCharactersEndsTheReading) {
  // A device that never ends and gives nothing but NULs: each line adds nothing to the text.
  std::filesystem::remove(MessageFile());
  std::filesystem::create_symlink("/dev/zero", MessageFile());
  EXPECT_EQ(PDFReadMessageFile(), 0);
  ASSERT_EQ(Entries(kFailed).size(), 1u);
  EXPECT_EQ(Entries(kFailed)[0].text, u"Can't convert file to PDF.\nError:");
}


}  // namespace
