// The converter runner on Windows, where an exit code holds 32 bits: a converter that ends within
// the limit with 259 (STILL_ACTIVE) counts as still running and is taken down the termination
// path. The scriptable test converter lies beside this program (bin/scripted/).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixture.h"
#include "hostapi/hostapi.h"
#include "test_converter.h"
#include "winpdf/winpdf.h"

namespace {

using testing_host::HostTest;

constexpr char16_t kTook[] = u"Pdf convertion took %.3f seconds";
constexpr char16_t kTerminated[] = u"Pdf convertion terminated after %.3f seconds";

class WindowsRunnerTest : public HostTest {
 protected:
  static int32_t RunCheckOnly() {
    hostapi::OwnedVector arguments(CPStrVecCreate());
    CPStrVecAdd(arguments.get(), u"-check-only");
    return PDFExecuteRendox(arguments.get());
  }
};

TEST_F(WindowsRunnerTest, ExitCode259WithinTheLimitCountsAsStillRunning) {
  ASSERT_EQ(PDFInit(0), 1);  // no row: this only locates the converter
  // Whatever the message file says: the first start counts as stopped at the limit, which the
  // run takes as success, and no second start follows.
  static const struct {
    const char* name;
    std::vector<std::string> script;
  } kRows[] = {
      {"after OK", {"ok; exit 259", "ok"}},
      {"after a failure", {"write certificate rejected; exit 259", "ok"}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    testconv::ScopedScript script(row.script);
    EXPECT_EQ(RunCheckOnly(), 1);
    EXPECT_EQ(testconv::read_log().size(), 1u);
    std::vector<std::u16string> formats;
    for (const auto& entry : hostemu::journal()) formats.push_back(entry.format);
    EXPECT_EQ(formats, std::vector<std::u16string>{kTerminated});
  }

  // Any other code takes the ordinary path, where the message file decides.
  testconv::ScopedScript script({"ok; exit 258"});
  hostemu::clear_journal();
  EXPECT_EQ(RunCheckOnly(), 1);
  ASSERT_EQ(hostemu::journal().size(), 1u);
  EXPECT_EQ(hostemu::journal()[0].format, kTook);
}

}  // namespace
