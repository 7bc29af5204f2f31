// The converter runner's tests' stand-in host: the converter located beside the test program,
// runs of the runner, and the journal's formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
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
};

}  // namespace runner_test
