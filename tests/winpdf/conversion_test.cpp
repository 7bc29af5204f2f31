// HTML to PDF with real processes: the scriptable test converter lies beside this program
// (bin/scripted/), the HTML and its image are real files, and the image embedding is the real one.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "certificate.h"
#include "host_fixture.h"
#include "hostapi/hostapi.h"
#include "platform/platform.h"
#include "test_converter.h"
#include "winpdf/winpdf.h"

namespace {

namespace fs = std::filesystem;
using testing_host::HostTest;
using testing_host::Narrow;
using testing_host::Wide;
using Lines = std::vector<std::string>;

constexpr char kImageBytes[] = "PNGDATA";
constexpr char kImageBase64[] = "UE5HREFUQQ==";
constexpr char kPage[] = "<html><body>\n<p>Hello</p>\n<img src=\"file:pic.png\" alt=\"x\">\n</body></html>\n";
constexpr char kEmbeddedPage[] =
    "<html><body>\n<p>Hello</p>\n<img src=\"data:image/png;base64,UE5HREFUQQ==\" alt=\"x\">\n</body></html>\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}
// Also for names the system refuses as too long.
bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

class ConversionTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    hostemu::unset_env(u"QUORNASENDPDF");
    hostemu::unset_env(u"QUORNASEND");
    ASSERT_FALSE(dir_.path().empty());
    // The page names its image relative to the working directory.
    savedDirectory_ = fs::current_path();
    fs::current_path(dir_.path());
    WriteFile(dir_.path() / "pic.png", kImageBytes);
    source_ = dir_.path() / "page.html";
    WriteFile(source_, kPage);
    output_ = dir_.path() / "out.pdf";
  }
  void TearDown() override {
    testconv::reset();
    PDFSetSignDecisionForTesting(0, 0, nullptr, 0);
    fs::current_path(savedDirectory_);
    HostTest::TearDown();
  }

  std::u16string Source() const { return Wide(source_.string()); }
  std::u16string Output() const { return Wide(output_.string()); }
  int32_t Convert(const std::u16string& output) const { return PDFConvertFromHtml(Source().c_str(), output.c_str()); }
  int32_t Convert() const { return Convert(Output()); }

  // The conversion's own entries, in order.
  static std::vector<hostemu::JournalRecord> OwnEntries() {
    std::vector<hostemu::JournalRecord> found;
    for (const auto& entry : hostemu::journal()) {
      if (entry.function == std::u16string(u"PDFConvertFromHtml")) found.push_back(entry);
    }
    return found;
  }
  static std::vector<std::u16string> OwnFormats() {
    std::vector<std::u16string> formats;
    for (const auto& entry : OwnEntries()) formats.push_back(entry.format);
    return formats;
  }
  static hostemu::JournalRecord OwnEntry(const std::u16string& format) {
    for (const auto& entry : OwnEntries()) {
      if (entry.format == format) return entry;
    }
    ADD_FAILURE() << "no entry " << Narrow(format);
    return {};
  }
  // The tmp file's name, from the "Preparing" entry.
  static std::u16string TmpFileName() {
    const std::u16string text = OwnEntry(kPreparing).text;
    const size_t at = text.find(u" tmp file is ");
    return at == std::u16string::npos ? u"<none>" : text.substr(at + 13);
  }
  // The final entry with its milliseconds replaced by "N"; the milliseconds must be a number.
  static std::u16string FinalText(const std::u16string& format) {
    const std::u16string text = OwnEntry(format).text;
    const size_t digits = format.find(u"%d");
    size_t end = digits;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
    EXPECT_GT(end, digits) << Narrow(text);
    return text.substr(0, digits) + u"N" + text.substr(end);
  }
  static std::string MessageFile() { return Narrow(PDFMessageFileName()); }

  static constexpr char16_t kInitializing[] = u"Initializing";
  static constexpr char16_t kInitFailed[] = u"PDFInit Failed";
  static constexpr char16_t kChecking[] = u"Checking sign status";
  static constexpr char16_t kCannotSign[] = u"PDFNeedSign but  pdfCanSign Failed";
  static constexpr char16_t kPreparing[] = u"Preparing in file is %s tmp file is %s";
  static constexpr char16_t kEmbedded[] = u"HtmlEmbedImages Success (from - %s tmp file %s)";
  static constexpr char16_t kNotEmbedded[] = u"HtmlEmbedImages failed (from - %s tmp file %s)";
  static constexpr char16_t kRunning[] = u"Running PDFProcessHtml from file %s to file %s";
  static constexpr char16_t kProcessFailed[] = u"PDFProcessHtml failed";
  static constexpr char16_t kSucceeded[] =
      u"PDFExecuteRendox converting html to pdf succeeded in %d ms. from: %s, infile: %s, to: %s";
  static constexpr char16_t kFailed[] = u"Failed converting html to pdf after %d ms. from: %s, infile: %s, to: %s.";

  testing_host::TempDirectory dir_;
  fs::path savedDirectory_;
  fs::path source_;
  fs::path output_;
};

TEST_F(ConversionTest, AnUnsignedConversionHandsTheConverterTheImageEmbeddedHtml) {
  testconv::ScopedScript script({"ok"});
  ASSERT_EQ(Convert(), 1);

  const std::u16string in = PDFInFileName();
  EXPECT_TRUE(in.ends_with(u".htm")) << Narrow(in);
  EXPECT_TRUE(in.starts_with(Wide(hostemu::temp_directory()) + platform::kPathSeparator))
      << "names keep the system's separator";
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u);
  // The message file twice: once from the conversion's arguments, once from the runner.
  EXPECT_EQ(starts[0].argument_lines, (Lines{"-in", Narrow(in), "-out", output_.string(), "-embed-fonts", "-msg-file",
                                             MessageFile(), "-msg-file", MessageFile()}));
  // The converter's input stays until the next conversion: it holds the embedded page.
  EXPECT_EQ(ReadFile(Narrow(in)), kEmbeddedPage);
  EXPECT_EQ(ReadFile(source_), kPage);

  EXPECT_EQ(OwnFormats(), (std::vector<std::u16string>{kInitializing, kChecking, kPreparing, kEmbedded, kRunning,
                                                        kSucceeded}));
  const std::u16string tmp = TmpFileName();
  EXPECT_NE(tmp, in);
  EXPECT_FALSE(fs::exists(Narrow(tmp)));
  EXPECT_EQ(OwnEntry(kPreparing).text, u"Preparing in file is " + in + u" tmp file is " + tmp);
  EXPECT_EQ(OwnEntry(kEmbedded).text, u"HtmlEmbedImages Success (from - " + Source() + u" tmp file " + tmp + u")");
  EXPECT_EQ(OwnEntry(kRunning).text, u"Running PDFProcessHtml from file " + tmp + u" to file " + in);
  EXPECT_EQ(FinalText(kSucceeded), u"PDFExecuteRendox converting html to pdf succeeded in N ms. from: " + Source() +
                                       u", infile: " + in + u", to: " + Output());
  for (const auto& entry : OwnEntries()) {
    EXPECT_EQ(entry.level, 1);
    EXPECT_EQ(entry.unit, std::u16string(u"winpdf"));
  }
  // Not signing: the empty configuration is never tested.
  EXPECT_TRUE(EntriesWith(u"pdfCanSign").empty());
}

TEST_F(ConversionTest, EveryConversionOfALoadWritesTheSameInFile) {
  testconv::ScopedScript script({"ok"});
  ASSERT_EQ(Convert(), 1);
  const std::u16string in = PDFInFileName();
  const std::u16string firstTmp = TmpFileName();

  hostemu::clear_journal();
  WriteFile(source_, "<p>second</p>\n");
  ASSERT_EQ(Convert(), 1);
  EXPECT_EQ(std::u16string(PDFInFileName()), in);
  EXPECT_NE(TmpFileName(), firstTmp);
  EXPECT_EQ(ReadFile(Narrow(in)), "<p>second</p>\n");
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[1].argument_lines[1], Narrow(in));
}

TEST_F(ConversionTest, WithoutFontsTheServerArgumentsFollowTheMessageFile) {
  hostemu::set_config_int(218, 0);
  hostemu::set_env(u"RENDOXSERVERURL", u"https://render.example");
  hostemu::set_env(u"RENDOXSERVERPORT", u"8443");
  testconv::ScopedScript script({"ok"});
  ASSERT_EQ(Convert(), 1);
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(std::filesystem::path(starts[0].argv[0]).filename(), "RendoxClient.exe");
  EXPECT_EQ(starts[0].argument_lines,
            (Lines{"-in", Narrow(PDFInFileName()), "-out", output_.string(), "-msg-file", MessageFile(), "-server-url",
                   "https://render.example", "-server-port", "8443", "-msg-file", MessageFile()}));
  EXPECT_TRUE(EntriesWith(u"-embed-fonts").empty());
}

TEST_F(ConversionTest, AnOutputNameBeginningWithADotBecomesAFullPath) {
  struct Case {
    const char* name;
    std::string output;
    std::string passed;  // what follows "-out"
  };
  fs::create_directory(dir_.path() / "sub");
  const std::string tooLong = "./" + std::string(1100, 'a') + ".pdf";
  const Case cases[] = {
      {"dot slash", "./first.pdf", (dir_.path() / "first.pdf").string()},
      {"dot dot", "../" + dir_.path().filename().string() + "/sub/second.pdf", (dir_.path() / "sub" / "second.pdf").string()},
      {"relative without a dot", "sub/third.pdf", "sub/third.pdf"},
      {"absolute", (dir_.path() / "fourth.pdf").string(), (dir_.path() / "fourth.pdf").string()},
      {"no full path fits: unchanged", tooLong, tooLong},
  };
  testconv::ScopedScript script({"ok"});
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    // A PDF left from earlier goes before the converter runs (this one writes none).
    if (row.output != tooLong) WriteFile(row.passed, "old pdf");
    const size_t before = testconv::read_log().size();
    ASSERT_EQ(Convert(Wide(row.output)), 1);
    const auto starts = testconv::read_log();
    ASSERT_EQ(starts.size(), before + 1);
    EXPECT_EQ(starts.back().argument_lines[2], "-out");
    EXPECT_EQ(starts.back().argument_lines[3], row.passed);
    EXPECT_FALSE(Exists(row.passed));
    EXPECT_TRUE(OwnEntry(kSucceeded).text.ends_with(u", to: " + Wide(row.passed)));
  }
}

TEST_F(ConversionTest, AMissingSourceIsJournalledAndStopsAtTheProcessingStep) {
  testconv::ScopedScript script({"ok"});
  source_ = dir_.path() / "missing.html";
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(OwnFormats(), (std::vector<std::u16string>{kInitializing, kChecking, kPreparing, kNotEmbedded, kRunning,
                                                        kProcessFailed}));
  const auto failed = OwnEntry(kNotEmbedded);
  EXPECT_EQ(failed.level, 4);
  EXPECT_EQ(failed.text, u"HtmlEmbedImages failed (from - " + Source() + u" tmp file " + TmpFileName() + u")");
  EXPECT_EQ(OwnEntry(kProcessFailed).level, 5);
  EXPECT_TRUE(testconv::read_log().empty());
  // The processing step could not read the source either: both files are gone, the output untouched.
  EXPECT_FALSE(fs::exists(Narrow(PDFInFileName())));
  EXPECT_FALSE(fs::exists(Narrow(TmpFileName())));
}

TEST_F(ConversionTest, WithoutATemporaryNameTheInFileIsNamedByALaterConversion) {
  testconv::ScopedScript script({"ok"});
  ASSERT_EQ(PDFInit(0), 1);  // the converter located, so the next name asked for is the in file's
  hostemu::fail_next("sql_tmpfile");
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(std::u16string(PDFInFileName()), u"");
  EXPECT_TRUE(testconv::read_log().empty());
  EXPECT_EQ(OwnFormats().back(), u"no temporary name for the in file. Error: %s");
  EXPECT_EQ(OwnEntries().back().text,
            u"no temporary name for the in file. Error: no temporary name: refused by the host");
  EXPECT_EQ(OwnEntries().back().level, 5);

  ASSERT_EQ(Convert(), 1);
  const std::u16string in = PDFInFileName();
  EXPECT_TRUE(in.starts_with(Wide(hostemu::temp_directory()) + platform::kPathSeparator)) << Narrow(in);
  EXPECT_EQ(ReadFile(Narrow(in)), kEmbeddedPage);
}

TEST_F(ConversionTest, AFailedEmbeddingHandsTheConverterTheSourceAsItIs) {
  struct Case {
    const char* name;
    const char* failing;  // the host call made to fail once
  };
  static const Case cases[] = {
      {"no output string: the tmp file stays empty", "CPStringCreate"},
      {"the source refused once: no tmp file", "IsamFopen"},
  };
  testconv::ScopedScript script({"ok"});
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    hostemu::fail_next(row.failing);
    const size_t before = testconv::read_log().size();
    ASSERT_EQ(Convert(), 1);
    EXPECT_EQ(OwnFormats(), (std::vector<std::u16string>{kInitializing, kChecking, kPreparing, kNotEmbedded, kRunning,
                                                          kSucceeded}));
    EXPECT_EQ(OwnEntry(kNotEmbedded).level, 4);
    const std::u16string in = PDFInFileName();
    EXPECT_EQ(OwnEntry(kRunning).text, u"Running PDFProcessHtml from file " + Source() + u" to file " + in);
    // The converter reads the page with its image reference as it was.
    EXPECT_EQ(ReadFile(Narrow(in)), kPage);
    EXPECT_FALSE(Exists(Narrow(TmpFileName())));
    const auto starts = testconv::read_log();
    ASSERT_EQ(starts.size(), before + 1);
    EXPECT_EQ(starts.back().argument_lines[1], Narrow(in));
  }
}

TEST_F(ConversionTest, AFailedProcessingStepDeletesTheInFileOfTheLastConversion) {
  testconv::ScopedScript script({"ok"});
  ASSERT_EQ(Convert(), 1);
  const std::string in = Narrow(PDFInFileName());
  ASSERT_TRUE(fs::exists(in));
  WriteFile(output_, "earlier pdf");
  source_ = dir_.path() / "missing.html";
  EXPECT_EQ(Convert(), 0);
  EXPECT_FALSE(fs::exists(in));
  EXPECT_EQ(ReadFile(output_), "earlier pdf");
  EXPECT_EQ(testconv::read_log().size(), 1u);
}

TEST_F(ConversionTest, StopsBeforeNamingAnyFile) {
  struct Case {
    const char* name;
    bool undecryptable;  // a line-1 row whose password cannot be decrypted
    bool signing;        // signing decided, with an empty configuration
    std::vector<std::u16string> formats;
  };
  static const Case cases[] = {
      {"initialisation fails", true, false, {kInitializing, kInitFailed}},
      {"signing without a usable configuration", false, true, {kInitializing, kChecking, kCannotSign}},
  };
  testconv::ScopedScript script({"ok"});
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FreshHost();
    if (row.undecryptable) Insert(Row(1, u"/certs/me.p12", u"not encrypted", 1));
    if (row.signing) {
      hostemu::set_env(u"QUORNASENDPDF", u"1");
      PDFSetSignDecisionForTesting(1, 1, nullptr, 0);
    }
    WriteFile(output_, "earlier pdf");
    EXPECT_EQ(Convert(), 0);
    EXPECT_EQ(OwnFormats(), row.formats);
    EXPECT_EQ(OwnEntries().back().level, 5);
    EXPECT_EQ(std::u16string(PDFInFileName()), u"");
    EXPECT_EQ(ReadFile(output_), "earlier pdf");
    EXPECT_TRUE(testconv::read_log().empty());
    if (row.signing) {
      EXPECT_EQ(EntriesWith(u"pdfCanSign Failed  - userIsEmpty True PassWordIsEmpty True").size(), 1u);
    }
  }
}

TEST_F(ConversionTest, AFailedConverterRunIsJournalledWithItsTime) {
  testconv::ScopedScript script({"write broken page"});
  EXPECT_EQ(Convert(), 0);
  EXPECT_EQ(testconv::read_log().size(), 2u);
  const auto& journal = hostemu::journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back().format, kFailed);
  EXPECT_EQ(journal.back().level, 5);
  EXPECT_EQ(journal[journal.size() - 2].function, std::u16string(u"PDFExecuteRendox"));
  EXPECT_EQ(FinalText(kFailed), u"Failed converting html to pdf after N ms. from: " + Source() + u", infile: " +
                                    PDFInFileName() + u", to: " + Output() + u".");
  // The converter's input stays for the next conversion.
  EXPECT_EQ(ReadFile(Narrow(PDFInFileName())), kEmbeddedPage);
}

TEST_F(ConversionTest, ASignedConversionGoesOnWithWhatitsArgumentsGot) {
  struct Case {
    const char* name;
    bool certificateExists;
    int32_t result;
  };
  static const Case cases[] = {
      {"certificate fetched", true, 1},
      {"fetch fails: the list ends at -cert", false, 1},
  };
  const fs::path certificate = dir_.path() / "me.p12";
  testconv::ScopedScript script({"ok"});
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FreshHost();
    Secret(u"cert-secret");
    if (row.certificateExists) {
      WriteFile(certificate, "certificate bytes");
    } else {
      fs::remove(certificate);
    }
    Insert(Row(1, Wide(certificate.string()), u"cert-secret", 2));
    hostemu::set_env(u"QUORNASENDPDF", u"1");
    PDFSetSignDecisionForTesting(1, 1, nullptr, 0);
    const size_t before = testconv::read_log().size();
    EXPECT_EQ(Convert(), row.result);
    const auto starts = testconv::read_log();
    ASSERT_EQ(starts.size(), before + 1);
    const Lines& lines = starts.back().argument_lines;
    Lines expected = {"-in", Narrow(PDFInFileName()), "-out", output_.string(), "-cert-password", "cert-secret", "-cert"};
    if (row.certificateExists) {
      ASSERT_GT(lines.size(), 7u);
      EXPECT_EQ(ReadFile(lines[7]), "certificate bytes") << "the copy is left for the host";
      expected.insert(expected.end(), {lines[7], "-embed-fonts", "-msg-file", MessageFile()});
    }
    expected.insert(expected.end(), {"-msg-file", MessageFile()});
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(ConversionTest, TheProcessingStepNeedsASucceededInitialisation) {
  const fs::path in = dir_.path() / "in.html";
  const fs::path out = dir_.path() / "out.htm";
  WriteFile(in, kPage);
  WriteFile(out, "kept");
  EXPECT_EQ(PDFProcessHtml(Wide(in.string()).c_str(), Wide(out.string()).c_str()), 0);
  ASSERT_EQ(hostemu::journal().size(), 1u);
  const auto& entry = hostemu::journal()[0];
  EXPECT_EQ(entry.text, u"sqlSessionContainsInteger (PDFFUNC , INIT) Failed");
  EXPECT_EQ(entry.level, 5);
  EXPECT_EQ(entry.function, std::u16string(u"PDFProcessHtml"));
  EXPECT_EQ(ReadFile(out), "kept");
}

TEST_F(ConversionTest, TheProcessingStepCopiesTheHtmlUnchanged) {
  ASSERT_EQ(PDFInit(0), 1);
  hostemu::clear_journal();
  std::string longLine(10000, 'x');
  const std::string page = "<p>Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC</p>\r\n" + longLine + "\n\nno line end";
  struct Case {
    const char* name;
    bool inExists;
    std::string outDirectory;  // relative to the test's directory
    int32_t result;
  };
  const Case cases[] = {
      {"copied", true, ".", 1},
      {"no input", false, ".", 0},
      {"output cannot be created", true, "no-such-directory", 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path in = dir_.path() / "in.html";
    const fs::path out = dir_.path() / row.outDirectory / "out.htm";
    fs::remove(in);
    if (row.inExists) WriteFile(in, page);
    if (fs::exists(out.parent_path())) WriteFile(out, "stale");
    EXPECT_EQ(PDFProcessHtml(Wide(in.string()).c_str(), Wide(out.string()).c_str()), row.result);
    if (row.result == 1) {
      EXPECT_EQ(ReadFile(out), page);
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
  }
  EXPECT_TRUE(hostemu::journal().empty());
}

TEST(SlashesTest, TheWindowsRuleTurnsSlashesOnly) {
  char16_t path[] = u"/tmp/dir\\x/a.htm";
  PDFReplaceSlashes(path, u'\\');
  EXPECT_EQ(std::u16string(path), u"\\tmp\\dir\\x\\a.htm");
  char16_t empty[] = u"";
  PDFReplaceSlashes(empty, u'\\');
  EXPECT_EQ(empty[0], u'\0');
}

}  // namespace
