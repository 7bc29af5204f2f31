// The converter runner's tests' stand-in host: the converter located beside the test program,
// runs of the runner, and the journal's formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "hostapi/hostapi.h"
#include "test_converter.h"
#include "winpdf/winpdf.h"

namespace runner_test {

using testing_host::HostTest;
using testing_host::Narrow;

inline constexpr char16_t kFailed[] = u"Can't convert file to PDF.\nError:%s";
inline constexpr char16_t kRendoxFailed[] = u"Rendox failed. command: %s";
inline constexpr char16_t kTook[] = u"Pdf convertion took %.3f seconds";
inline constexpr char16_t kTerminated[] = u"Pdf convertion terminated after %.3f seconds";
inline constexpr char16_t kNotCreated[] = u"Pdf convertion failed";

class RunnerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_EQ(PDFInit(0), 1);  // no row: this only locates the converter
    hostemu::clear_journal();
  }
  void TearDown() override {
    testconv::reset();
    HostTest::TearDown();
  }

  static hostapi::OwnedVector Vector(const std::vector<std::u16string>& words) {
    hostapi::OwnedVector arguments(CPStrVecCreate());
    for (const auto& word : words) CPStrVecAdd(arguments.get(), word.c_str());
    return arguments;
  }
  static int32_t Run(const std::vector<std::u16string>& words = {u"-check-only"}) {
    return PDFExecuteRendox(Vector(words).get());
  }

  static std::string MessageFile() { return Narrow(PDFMessageFileName()); }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteMessageFile(const std::string& text) {
    std::ofstream out(MessageFile(), std::ios::binary);
    out << text;
  }

  // The journal's formats, in order, and the texts of one format.
  static std::vector<std::u16string> Formats() {
    std::vector<std::u16string> formats;
    for (const auto& entry : hostemu::journal()) formats.push_back(entry.format);
    return formats;
  }
  static std::vector<hostemu::JournalRecord> Entries(const std::u16string& format) {
    std::vector<hostemu::JournalRecord> found;
    for (const auto& entry : hostemu::journal()) {
      if (entry.format == format) found.push_back(entry);
    }
    return found;
  }
  static std::u16string CommandLine() {
    return u"\"" + std::u16string(PDFConverterPath()) + u"\" -cfg \"" + PDFArgumentFileName() + u"\"";
  }
  // A run whose argument file cannot be written whole: the host's file call `failing` made to
  // fail, or, with `failing` null, a full disk (the argument file a link to /dev/full).
  struct ArgumentFileFailure {
    const char* name;
    const char* failing;
    size_t argumentLength;
    std::u16string reason;  // how the host's error text ends
  };
  void ExpectArgumentFileFailures(const std::vector<ArgumentFileFailure>& cases) {
    testconv::ScopedScript script({"ok"});
    ASSERT_EQ(Run(), 1);  // names the argument file of the load
    const std::string argumentFile = Narrow(PDFArgumentFileName());
    Secret(u"arg-secret");
    for (const ArgumentFileFailure& row : cases) {
      SCOPED_TRACE(row.name);
      testconv::set_script({"ok"});
      hostemu::clear_journal();
      WriteMessageFile("left alone");
      if (row.failing != nullptr) {
        hostemu::fail_next(row.failing);
      } else {
        ASSERT_TRUE(std::filesystem::exists("/dev/full")) << "no /dev/full on this machine";
        std::filesystem::create_symlink("/dev/full", argumentFile);
      }
      const std::u16string longArgument(row.argumentLength, u'a');
      EXPECT_EQ(Run({u"-cert-password", u"arg-secret", longArgument}), 0);
      EXPECT_TRUE(testconv::read_log().empty());
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(argumentFile)));
      EXPECT_EQ(ReadFile(MessageFile()), "left alone");
      ASSERT_EQ(hostemu::journal().size(), 1u);
      const auto& entry = hostemu::journal()[0];
      EXPECT_EQ(entry.level, 5);
      EXPECT_EQ(entry.function, std::u16string(u"PDFWriteArgumentFile"));
      const std::u16string name = PDFArgumentFileName();
      EXPECT_EQ(entry.text,
                u"can't write the argument file " + name + u". Error: cannot write " + name + u": " + row.reason);
    }
    // The name stays the load's, and the next run writes it whole.
    testconv::set_script({"ok"});
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Narrow(PDFArgumentFileName()), argumentFile);
  }
};

}  // namespace runner_test
