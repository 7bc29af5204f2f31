// The HTML image rewriter on real files: whole lines in, whole lines out, with the images read
// through the real file reader. Local image names are relative paths: the test works in a
// directory two levels below its root, so "../../system/images/..." lands in the root. On POSIX,
// drive-letter names such as "C:/img/a.png" name a directory literally called "C:" there; on
// Windows they are real drive paths (under Wine, in the prefix's drive C:), shared by every test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base64/base64.h"
#include "certificate.h"
#include "test_system.h"
#include "datauri/datauri.h"
#include "host_fixture.h"
#include "hostapi/hostapi.h"

namespace {

namespace fs = std::filesystem;
using testing_host::HostTest;
using testing_host::Narrow;
using testing_host::TempDirectory;
using testing_host::Wide;

// Fills the buffers behind their used part. The checks look for it afterwards, so a write past the
// allowed room shows up as a changed character.
constexpr char16_t kJunk = u'#';

// Files hold UTF-8 while the rewriter's strings are 16-bit, so expected texts go through Utf8 on
// the way into a file and through Text on the way back.
std::u16string Text(const std::string& utf8) { return Utf8ToWide(utf8.data(), utf8.size()); }
std::string Utf8(const std::u16string& text) { return WideToUtf8(text.data(), text.size()); }

#if defined(_WIN32)
// Names that differ in case only name one file there; the other drive letter is C: too; '\'
// separates a path's parts.
constexpr bool kNamesIgnoreCase = true;
constexpr char kOtherDriveImage[] = "c:/y.gif";
// Rows whose paths use '\' take their expected outcome from this: the same line is embedded where
// '\' separates and copied unchanged where it does not.
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kNamesIgnoreCase = false;
constexpr char kOtherDriveImage[] = "x:/y.gif";
// On POSIX '\' is an ordinary character of a file name, so "C:\img\a.png" would be one single name
// there and not a path into C:/img.
constexpr bool kBackslashSeparates = false;
#endif

// Each image file holds binary bytes and its own name, so a URI shows which file was read.
std::string ImageBytes(const std::string& name) {
  std::string shown = name;
  // Where case is ignored, "system/images/a.png" and "SYSTEM/Images/a.png" are one file, and SetUp
  // writes it twice. Lower-casing the name makes both writes, and the URIs expected for both
  // spellings, carry the same bytes.
  if (kNamesIgnoreCase) {
    // tolower is undefined for negative values, which a plain char can hold, hence the step
    // through unsigned char.
    for (char& c : shown) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // The length of 10 is given because the literal contains a NUL; without it the string would end
  // there and lose the last byte. The name is appended behind these bytes.
  return std::string("\x89PNG\r\n\x1a\n\0\xff", 10) + shown;
}

// The expected URI is computed from the bytes SetUp wrote, not read from disk. `name` must
// therefore be spelled as it was passed to ImageBytes in SetUp, with "../../" in front for the
// files below the root.
std::u16string Uri(const char16_t* mime, const std::string& name) {
  const std::string bytes = ImageBytes(name);
  return u"data:" + std::u16string(mime) + u";base64," + Base64EncodeW(bytes.data(), bytes.size());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps line ends as given. In text mode Windows would turn "\n" into "\r\n", and
  // the tests that compare line ends would see other input than they wrote.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Tests for
// which the difference matters also ask fs::exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file that other test processes may be reading at the same time (a real drive path on
// Windows): written under a name of this process's own and renamed over, never truncated.
void WriteSharedFile(const fs::path& path, const std::string& bytes) {
  // When the content is already there nothing is written, so a file that another process has open
  // is normally left alone after the first run.
  if (fs::exists(path) && ReadFile(path) == bytes) return;
  // The temporary name is the target's own path with a suffix, so the rename stays within one
  // directory. The process id keeps two test processes from writing the same temporary file.
  const fs::path part = path.string() + ".part" + std::to_string(testing_host::CurrentProcessId());
  WriteFile(part, bytes);
  std::error_code error;
  fs::rename(part, path, error);
  // ASSERT leaves just this function, not the SetUp that called it: the failure is recorded and
  // the remaining files are still written.
  ASSERT_FALSE(error) << path << ": " << error.message();
}

// One line as it enters the rewriter and the whole output expected for it, line end included.
struct LineCase {
  const char* name;
  std::u16string line;
  std::u16string expected;
};

// Runs the rewriter in a directory tree of its own. The working directory belongs to the whole
// process, so SetUp saves it before the change and TearDown restores it. Rewrite drives a single
// line through EmbedImagesInLine, EmbedFile a whole file through HtmlEmbedImages, and Entries and
// ReaderTexts then tell from the journal what was tried.
class RewriterTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // With an empty root the paths below would become relative, and the test would create its
    // files in whatever directory it was started from.
    ASSERT_FALSE(root_.path().empty());
    // Exactly two levels, so that "../../" from here leads back to the root.
    work_ = root_.path() / "a" / "b";
    fs::create_directories(work_);
    previous_ = fs::current_path();
    fs::current_path(work_);
    // Relative to the root (two levels up).
    for (const char* name : {"system/images/a.png", "system/mail/m.gif", "SYSTEM/Images/a.png"}) {
      // The bytes carry the name as the HTML spells it, with "../../", although the file is
      // written below the root without it. Uri is called with the same spelling.
      WriteFile(root_.path() / name, ImageBytes(std::string("../../") + name));
    }
    // Relative to the working directory on POSIX; drive paths on Windows, where `work_ / name`
    // is `name` itself.
    for (const char* name : {"C:/img/a.png", "C:/img/b.gif", "C:/img/a.jpeg", "C:/img/a.jpgx", "C:/img/a.pngfoo",
                             "C:/img/A.JPG", "C:/img/a.jpe", "C:/img/a.bmp", "C:/img/noext", "C:/img/my pic.png",
                             "C:/docs/a.pdf", kOtherDriveImage}) {
      // Names with unsupported extensions, such as a.bmp, a.jpe and noext, are real files too.
      // When a test finds such a reference unchanged, the extension was the reason and not a
      // missing file.
      WriteSharedFile(work_ / name, ImageBytes(name));
    }
  }
  void TearDown() override {
    // Done while root_ still exists: members are destroyed after TearDown, and by then the process
    // no longer works inside that directory.
    fs::current_path(previous_);
    HostTest::TearDown();
  }

  // EmbedImagesInLine on a line buffer with junk behind its end, which must stay untouched.
  static std::u16string Rewrite(const std::u16string& text) {
    constexpr size_t kGuard = 64;
    // Strictly less, because the NUL needs a place too. It is EXPECT and not ASSERT because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_LT(text.size(), kHtmlLineChars);
    std::vector<char16_t> line(kHtmlLineChars + kGuard, kJunk);
    // copy writes no terminator, so the NUL is set separately; otherwise the rewriter would read
    // on into the junk.
    text.copy(line.data(), text.size());
    line[text.size()] = u'\0';
    hostapi::OwnedString out(CPStringCreate());
    EmbedImagesInLine(line.data(), out.get());
    // The check begins at the buffer's nominal end. Inside the buffer the rewriter may change what
    // it likes, since server directories are replaced in place.
    for (size_t i = kHtmlLineChars; i < line.size(); ++i) {
      EXPECT_EQ(line[i], kJunk) << "written past the line buffer at " << i;
    }
    // The returned string is built before `out` goes out of scope and releases the handle.
    return CPStringGet(out.get());
  }

  void ExpectLines(const std::vector<LineCase>& cases) {
    for (const LineCase& row : cases) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(Rewrite(row.line), row.expected) << Narrow(row.line);
    }
  }

  // HtmlEmbedImages from a source holding `html` (UTF-8); the target's content, read back.
  std::u16string EmbedFile(const std::u16string& html, int32_t expected_result = 1) {
    // Each call uses the same two names, so a test that loops over cases also relies on
    // HtmlEmbedImages replacing the target left by the case before.
    const fs::path source = root_.path() / "in.html";
    const fs::path target = root_.path() / "out.html";
    WriteFile(source, Utf8(html));
    EXPECT_EQ(HtmlEmbedImages(Wide(source.string()).c_str(), Wide(target.string()).c_str()), expected_result);
    return Text(ReadFile(target));
  }

  // The reader and the rewriter write to one journal. Picking the entries by function lets a test
  // expect failed image reads while the rewriter itself reports nothing.
  static std::vector<hostemu::JournalRecord> Entries(const std::u16string& function) {
    std::vector<hostemu::JournalRecord> found;
    for (const auto& entry : hostemu::journal()) {
      if (entry.function == function) found.push_back(entry);
    }
    return found;
  }
  // The reader journals failures and leaves no entry for a successful read. An empty list thus
  // means either that nothing was read or that each read succeeded, and the rewriter's output
  // tells which.
  static std::vector<std::u16string> ReaderTexts() {
    std::vector<std::u16string> texts;
    for (const auto& entry : Entries(u"GetFileData")) texts.push_back(entry.text);
    return texts;
  }

  TempDirectory root_;
  fs::path work_;
  fs::path previous_;
};

// ---- Attribute starts and candidates --------------------------------------------------------

TEST_F(RewriterTest, AttributeStartsAreRecognisedAndWrittenInOneForm) {
  const std::u16string png = Uri(u"image/png", "C:/img/a.png");
  ExpectLines({
      {"no attribute", u"<p class=\"x\">caf\u00e9</p>\r\n", u"<p class=\"x\">caf\u00e9</p>\r\n"},
      {"blank before =", u"<img src =\"C:/img/a.png\">\n", u"<img src =\"C:/img/a.png\">\n"},
      {"single quotes", u"<img src='C:/img/a.png'>\n", u"<img src='C:/img/a.png'>\n"},
      {"no quote at all", u"a src=C:/img/a.png b\n", u"a src=C:/img/a.png b\n"},
      {"capitals", u"<img SRC=\"C:/img/a.png\" alt=\"a\">\n", u"<img src=\"" + png + u"\" alt=\"a\">\n"},
      {"blanks after =", u"<img Src=   \"C:/img/a.png\">\n", u"<img src=\"" + png + u"\">\n"},
      {"capitals, value kept", u"<img SrC=  \"http://host/a.png\">\n", u"<img src=\"http://host/a.png\">\n"},
      {"opening quote ends the line", u"<img sRc=  \"", u"<img src=\""},
      {"opening quote ends the line, attribute as written", u"x<img src=\"", u"x<img src=\""},
      {"empty value", u"<img src=\"\">\n", u"<img src=\"\">\n"},
      {"two attributes", u"<img src=\"C:/img/a.png\"><img SRC= \"C:/img/b.gif\">",
       u"<img src=\"" + png + u"\"><img src=\"" + Uri(u"image/gif", "C:/img/b.gif") + u"\">"},
  });
}

// The slashes and backslashes after "file:" are dropped as one run, so one, two, three or mixed
// ones all leave "C:/img/a.png". The row with SYSTEM/Images shows that the name is passed on in
// its written case: on POSIX that is a separate file whose bytes hold its own name. For
// "my%20pic.png" the first read fails, as no file has that literal name, and the decoded name is
// then found.
TEST_F(RewriterTest, LocalReferencesAreEmbeddedWhenReadable) {
  const std::u16string png = Uri(u"image/png", "C:/img/a.png");
  ExpectLines({
      {"drive path", u"<img src=\"C:/img/a.png\" width=\"3\">x\r\n", u"<img src=\"" + png + u"\" width=\"3\">x\r\n"},
      {"any first character before :/", u"<img src=\"" + Wide(kOtherDriveImage) + u"\">",
       u"<img src=\"" + Uri(u"image/gif", kOtherDriveImage) + u"\">"},
      {"relative images directory", u"<img src=\"../../system/images/a.png\">",
       u"<img src=\"" + Uri(u"image/png", "../../system/images/a.png") + u"\">"},
      {"relative mail directory", u"<img src=\"../../system/mail/m.gif\">",
       u"<img src=\"" + Uri(u"image/gif", "../../system/mail/m.gif") + u"\">"},
      {"relative directory in another case", u"<img src=\"../../SYSTEM/Images/a.png\">",
       u"<img src=\"" + Uri(u"image/png", "../../SYSTEM/Images/a.png") + u"\">"},
      {"file: with three slashes", u"<img src=\"file:///C:/img/a.png\">", u"<img src=\"" + png + u"\">"},
      {"file: with two slashes", u"<img src=\"file://C:/img/a.png\">", u"<img src=\"" + png + u"\">"},
      {"file: with one slash", u"<img src=\"file:/C:/img/a.png\">", u"<img src=\"" + png + u"\">"},
      {"file: with mixed slashes", u"<img src=\"file:\\/\\C:/img/a.png\">", u"<img src=\"" + png + u"\">"},
      {"scan goes on after the closing quote", u"<img src=\"file:///C:/img/a.png\"><img src=\"C:/img/b.gif\">\n",
       u"<img src=\"" + png + u"\"><img src=\"" + Uri(u"image/gif", "C:/img/b.gif") + u"\">\n"},
      {"percent escapes, decoded on the second attempt", u"<img src=\"C:/img/my%20pic.png\">",
       u"<img src=\"" + Uri(u"image/png", "C:/img/my pic.png") + u"\">"},
  });
}

// Two separate decisions meet here. The extension test compares case-sensitively and by beginning:
// "jpgx" passes because of "jpg", while "jpe" fails because it is shorter than "jpeg". The type is
// then looked up with the whole extension, so "jpgx" passes the first test and still gets the
// general type.
TEST_F(RewriterTest, OnlyImageExtensionsAreEmbedded) {
  ExpectLines({
      {".jpeg", u"<img src=\"C:/img/a.jpeg\">", u"<img src=\"" + Uri(u"image/jpeg", "C:/img/a.jpeg") + u"\">"},
      // The extension must only begin with an image extension; the type comes from the table.
      {".jpgx", u"<img src=\"C:/img/a.jpgx\">",
       u"<img src=\"" + Uri(u"application/octet-stream", "C:/img/a.jpgx") + u"\">"},
      {".pngfoo", u"<img src=\"C:/img/a.pngfoo\">",
       u"<img src=\"" + Uri(u"application/octet-stream", "C:/img/a.pngfoo") + u"\">"},
      {"upper case", u"<img src=\"C:/img/A.JPG\">", u"<img src=\"C:/img/A.JPG\">"},
      {".jpe", u"<img src=\"C:/img/a.jpe\">", u"<img src=\"C:/img/a.jpe\">"},
      {".bmp", u"<img src=\"C:/img/a.bmp\">", u"<img src=\"C:/img/a.bmp\">"},
      {"no extension", u"<img src=\"C:/img/noext\">", u"<img src=\"C:/img/noext\">"},
      {"dot only in a directory", u"<img src=\"../../system/images/a\">", u"<img src=\"../../system/images/a\">"},
  });
  // The embedded rows add no entry because their reads succeed. The last row names no existing
  // file, so an attempt to read it would show up here.
  EXPECT_TRUE(ReaderTexts().empty()) << "a name without an image extension is never read";
}

TEST_F(RewriterTest, ReferencesThatCannotBeEmbeddedAreCopiedUnchanged) {
  std::vector<const char16_t*> unchanged = {
      u"<img src=\"file:///C:/docs/a.pdf\">\n",
      u"<img src=\"file:///C:/img/missing.png\">\n",
      u"<img src=\"file:///C:/img/a.png>\n",  // no closing quote on the line
      u"<img src=\"FILE:///C:/img/a.png\">\n",
      u"<img src=\"../..\\system/images/a.png\">\n",  // separators mixed: no candidate
      u"<img src=\"http://host/a.png\">\n",
      u"<img src=\"img/a.png\">\n",
      u"<img src=\"C:/img/a.png\r\n",
  };
  if (!kBackslashSeparates) {
    // Windows paths: no such files here (on Windows they are read, EachCandidateIsRead...).
    unchanged.insert(unchanged.end(), {u"<img src=\"C:\\img\\a.png\">\n", u"<img src=\"..\\..\\system\\images\\a.png\">\n"});
  }
  for (const char16_t* line : unchanged) {
    SCOPED_TRACE(Narrow(line));
    EXPECT_EQ(Rewrite(line), line);
  }
}

// The first attempt uses the name as it stands, the second the result of UrlDecodeUtf8, and the
// second is made even when there was nothing to decode. "miss%41.gif" is therefore journalled once
// as written and once as "missA.gif". The wording follows the reader's rule for path shapes: drive
// and parent paths are "Invalid path", others "does not exist".
TEST_F(RewriterTest, EachCandidateIsReadTwiceTheSecondTimeDecoded) {
  using Reads = std::vector<std::u16string>;
  // `reads` lists failed attempts. The last two rows both expect none, and `embedded` separates
  // them: one value was never tried, the other was read at once.
  struct Case {
    const char* name;
    const char16_t* line;
    bool embedded;
    std::vector<std::u16string> reads;  // GetFileData's entries, in order
  };
  static const Case kCases[] = {
      {"missing, no escapes", u"<img src=\"C:/img/missing.png\">", false,
       {u"Invalid path: C:/img/missing.png", u"Invalid path: C:/img/missing.png"}},
      {"missing, escaped", u"<img src=\"C:/img/miss%41.gif\">", false,
       {u"Invalid path: C:/img/miss%41.gif", u"Invalid path: C:/img/missA.gif"}},
      {"file: in another case keeps its prefix", u"<img src=\"FILE:///C:/img/a.png\">", false,
       {u"File does not exist or cannot be read: FILE:///C:/img/a.png",
        u"File does not exist or cannot be read: FILE:///C:/img/a.png"}},
      {"file: scheme stripped with its slashes", u"<img src=\"file:///img/none.png\">", false,
       {u"File does not exist or cannot be read: img/none.png", u"File does not exist or cannot be read: img/none.png"}},
      // Read at the first attempt where '\\' separates; elsewhere no such file exists.
      {"drive path with backslashes", u"<img src=\"C:\\img\\a.png\">", kBackslashSeparates,
       kBackslashSeparates ? Reads{} : Reads{u"Invalid path: C:\\img\\a.png", u"Invalid path: C:\\img\\a.png"}},
      {"relative directory with backslashes", u"<img src=\"..\\..\\System\\Mail\\m.gif\">", kBackslashSeparates,
       kBackslashSeparates ? Reads{}
                           : Reads{u"Invalid path: ..\\..\\System\\Mail\\m.gif",
                                   u"Invalid path: ..\\..\\System\\Mail\\m.gif"}},
      {"no candidate", u"<img src=\"http://host/missing.png\">", false, {}},
      {"read at the first attempt", u"<img src=\"C:/img/a.png\">", true, {}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The comparison below covers all reader entries in the journal, so those of the previous row
    // must be gone.
    FreshHost();
    // Looking for "data:" is enough here, since other tests compare the URI itself; this one is
    // about the attempts.
    EXPECT_EQ(Rewrite(row.line).find(u"data:") != std::u16string::npos, row.embedded);
    EXPECT_EQ(ReaderTexts(), row.reads);
  }
}

// The marker is the exact text id='_vltgroup', with single quotes and in lower case, anywhere on
// the line, so it also stops an image that stands before it. It stops just the embedding: SRC=  "
// is still written as src=".
TEST_F(RewriterTest, TheGroupMarkerStopsEmbeddingOnItsLine) {
  const std::u16string png = Uri(u"image/png", "C:/img/a.png");
  ExpectLines({
      {"marker before", u"<div id='_vltgroup'><img src=\"C:/img/a.png\"></div>\n",
       u"<div id='_vltgroup'><img src=\"C:/img/a.png\"></div>\n"},
      {"marker after, attribute still normalised", u"<img SRC=  \"C:/img/a.png\"> <b id='_vltgroup'>\n",
       u"<img src=\"C:/img/a.png\"> <b id='_vltgroup'>\n"},
      {"marker in another case", u"<div id='_VltGroup'><img src=\"C:/img/a.png\">",
       u"<div id='_VltGroup'><img src=\"" + png + u"\">"},
      {"marker in double quotes", u"<div id=\"_vltgroup\"><img src=\"C:/img/a.png\">",
       u"<div id=\"_vltgroup\"><img src=\"" + png + u"\">"},
  });
  EXPECT_TRUE(ReaderTexts().empty());
}

TEST_F(RewriterTest, NamesThatDoNotFitTheNameBufferAreNotRead) {
  // The buffer holds the name and its NUL, so kHtmlNameChars - 1 is the longest name that fits and
  // kHtmlNameChars is one too many.
  for (const size_t length : {kHtmlNameChars - 1, kHtmlNameChars}) {
    SCOPED_TRACE(length);
    FreshHost();
    // "C:/" and ".png" take 7 characters, and the run of 'n' fills the rest up to `length`.
    const std::u16string name = u"C:/" + std::u16string(length - 7, u'n') + u".png";
    ASSERT_EQ(name.size(), length);
    const std::u16string line = u"<img src=\"" + name + u"\">\n";
    // Both lengths give an unchanged line, because no such file exists. What tells them apart is
    // whether the reader was asked at all.
    EXPECT_EQ(Rewrite(line), line);
    // The longest name that fits is tried (and fails); a longer one is never cut and tried.
    const std::vector<std::u16string> expected =
        length < kHtmlNameChars ? std::vector<std::u16string>(2, u"Invalid path: " + name) : std::vector<std::u16string>();
    EXPECT_EQ(ReaderTexts(), expected);
  }
}

// ---- Server directories ---------------------------------------------------------------------

TEST_F(RewriterTest, ServerDirectoriesBecomeTheRelativeOnes) {
  // With NETFILESAUTH at 1, a value that begins with the server's mail or images directory gets
  // the relative directory in its place. This happens before the marker is looked for and before
  // the value is judged as a candidate. The result can therefore be embedded at once, and it stays
  // in the output when it is not.
  struct Case {
    const char* name;
    int64_t files_auth;
    const char16_t* mail;    // null: not set
    const char16_t* images;  // null: not set
    std::u16string line;
    std::u16string expected;
  };
  // Order matters where one directory contains the other: with mail at "/srv" and images at
  // "/srv/images", the value "/srv/images/none.png" matches mail first and becomes
  // "../../system/mail/images/none.png". A backslash behind the directory is kept, which gives
  // mixed separators and so no candidate.
  const Case cases[] = {
      {"images directory in any case, then embedded", 1, nullptr, u"/srv/Images", u"<img src=\"/SRV/images/a.png\">",
       u"<img src=\"" + Uri(u"image/png", "../../system/images/a.png") + u"\">"},
      {"mail directory, then embedded", 1, u"\\\\server\\mail", u"/srv/images", u"<img src=\"\\\\SERVER\\Mail/m.gif\">",
       u"<img src=\"" + Uri(u"image/gif", "../../system/mail/m.gif") + u"\">"},
      {"followed by a backslash: rewritten, no candidate", 1, nullptr, u"/srv/Images",
       u"<img src=\"/srv/Images\\a.png\">", u"<img src=\"../../system/images\\a.png\">"},
      {"mail directory is tried first", 1, u"/srv", u"/srv/images", u"<img src=\"/srv/images/none.png\">",
       u"<img src=\"../../system/mail/images/none.png\">"},
      {"shorter replacement", 1, nullptr, u"/a/very/long/server/directory/of/images",
       u"<img src=\"/a/very/long/server/directory/of/images/x.bmp\">\n", u"<img src=\"../../system/images/x.bmp\">\n"},
      {"rewritten on a marker line, not embedded", 1, nullptr, u"/srv/img",
       u"<i id='_vltgroup'><img SRC= \"/srv/img/a.png\"><img src=\"/srv/img/b.png\">",
       u"<i id='_vltgroup'><img src=\"../../system/images/a.png\"><img src=\"../../system/images/b.png\">"},
      // The marker is looked for in the line as rewritten.
      {"a marker that was the directory no longer counts", 1, nullptr, u"id='_vltgroup'",
       u"<img src=\"id='_vltgroup'/a.png\"><img src=\"C:/img/b.gif\">",
       u"<img src=\"" + Uri(u"image/png", "../../system/images/a.png") + u"\"><img src=\"" +
           Uri(u"image/gif", "C:/img/b.gif") + u"\">"},
      {"a later marker counts when the first was the directory", 1, nullptr, u"id='_vltgroup'",
       u"<img src=\"id='_vltgroup'/a.png\"><b id='_vltgroup'>",
       u"<img src=\"../../system/images/a.png\"><b id='_vltgroup'>"},
      {"a marker behind the rewritten value still counts", 1, nullptr, u"/srv/img",
       u"<img src=\"/srv/img/a.png\" id='_vltgroup'>", u"<img src=\"../../system/images/a.png\" id='_vltgroup'>"},
      {"only at the value's start", 1, u"/srv/mail", u"/srv/img", u"<img src=\"x/srv/img/a.png\"> /srv/img/a.png",
       u"<img src=\"x/srv/img/a.png\"> /srv/img/a.png"},
      {"NETFILESAUTH 0", 0, u"/srv/mail", u"/srv/img", u"<img src=\"/srv/img/a.png\">", u"<img src=\"/srv/img/a.png\">"},
      {"NETFILESAUTH 2", 2, u"/srv/mail", u"/srv/img", u"<img src=\"/srv/img/a.png\">", u"<img src=\"/srv/img/a.png\">"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Comes before the settings below, so that a row with null really runs without that directory
    // and not with the one of an earlier row.
    FreshHost();
    hostemu::set_sysconst(u"NETFILESAUTH", row.files_auth);
    if (row.mail != nullptr) hostemu::set_server_value(u"SYSTEMMAIL", row.mail);
    if (row.images != nullptr) hostemu::set_server_value(u"SYSTEMIMAGES", row.images);
    EXPECT_EQ(Rewrite(row.line), row.expected);
  }
}

// A missing constant counts like a value other than 1: the directory is set on the server but is
// not used, and "/srv/img/a.png" by itself has no form that would be embedded.
TEST_F(RewriterTest, NoServerDirectoryWithoutTheSystemConstant) {
  hostemu::set_server_value(u"SYSTEMIMAGES", u"/srv/img");
  EXPECT_EQ(Rewrite(u"<img src=\"/srv/img/a.png\">"), u"<img src=\"/srv/img/a.png\">");
}

// A replacement that would not fit the line buffer with its NUL is not made.
TEST_F(RewriterTest, AServerDirectoryIsReplacedOnlyWhenTheLineStillFits) {
  hostemu::set_sysconst(u"NETFILESAUTH", 1);
  hostemu::set_server_value(u"SYSTEMIMAGES", u"/i");  // 17 characters shorter than the relative one
  // These characters move the value far into the line, so the room for the replacement has to be
  // counted from the value's position and not from the start of the buffer.
  const std::u16string before(2000, u'x');
  const std::u16string attribute = u"<img src=\"/i/a.png\">";
  // "../../system/images" has 19 characters and "/i" has 2, hence 17. With a buffer of 4096 the
  // longest line is 4078 characters, which grows to 4095 and leaves one place for the NUL; a line
  // of 4079 would need 4097 places.
  const size_t longest = kHtmlLineChars - 1 - 17;  // grows to 4095 characters
  for (const size_t length : {longest, longest + 1}) {
    SCOPED_TRACE(length);
    const std::u16string after(length - before.size() - attribute.size(), u'y');
    const std::u16string line = before + attribute + after;
    // The expected output is longer than the line buffer. That is no conflict, because the limit
    // applies to the line being edited while the URI goes to the output string. Without the
    // replacement "/i/a.png" is no candidate, so the longer line comes back unchanged.
    const std::u16string expected =
        length == longest ? before + u"<img src=\"" + Uri(u"image/png", "../../system/images/a.png") + u"\">" + after
                          : line;
    EXPECT_EQ(Rewrite(line), expected);
  }
}

// ---- Whole files ----------------------------------------------------------------------------

TEST_F(RewriterTest, AFileIsCopiedLineByLineWithItsImagesEmbedded) {
  // Mixes what must survive the copying: both kinds of line end, an empty line, non-ASCII text and
  // a last line without a line end. The marker on the fourth line must not affect the image on the
  // last one.
  const std::u16string html =
      u"<html>\r\n"
      u"<p>Gr\u00fc\u00dfe \u20ac</p>\n"
      u"<img SRC=\"C:/img/a.png\"><img src=\"C:/img/missing.png\">\n"
      u"<div id='_vltgroup'><img src=\"C:/img/b.gif\"></div>\n"
      u"\n"
      u"<img src=\"../../system/images/a.png\"> end";
  const std::u16string expected =
      u"<html>\r\n"
      u"<p>Gr\u00fc\u00dfe \u20ac</p>\n"
      u"<img src=\"" + Uri(u"image/png", "C:/img/a.png") + u"\"><img src=\"C:/img/missing.png\">\n"
      u"<div id='_vltgroup'><img src=\"C:/img/b.gif\"></div>\n"
      u"\n"
      u"<img src=\"" + Uri(u"image/png", "../../system/images/a.png") + u"\"> end";
  // missing.png is tried as written and again decoded, which accounts for the two reader entries
  // checked below.
  EXPECT_EQ(EmbedFile(html), expected);
  // The missing image is no failure of the rewriter; only the reader reports it.
  EXPECT_EQ(ReaderTexts().size(), 2u);
  EXPECT_TRUE(Entries(u"HtmlEmbedImages").empty());
}

TEST_F(RewriterTest, AnEmptySourceGivesAnEmptyTarget) {
  // The default expected result of 1 applies: a source without lines is a success.
  EXPECT_EQ(EmbedFile(u""), u"");
  EXPECT_TRUE(hostemu::journal().empty());
}

// Lines longer than the buffer arrive in pieces of 4095 characters, each rewritten by itself.
TEST_F(RewriterTest, LongLinesAreRewrittenPieceByPiece) {
  // One place of the buffer goes to the NUL, so a piece holds 4095 characters.
  const size_t piece = kHtmlLineChars - 1;
  const std::u16string png = Uri(u"image/png", "C:/img/a.png");
  // "<img sr" has 7 characters, so the first piece ends inside the attribute name and the next
  // begins with c=". Neither piece contains a complete start, and both are copied.
  const std::u16string split = std::u16string(piece - 7, u'x') + u"<img sr" + u"c=\"C:/img/a.png\">\n";
  // `<img SRC= "` has 11 characters and ends exactly with the piece. The start is recognised and
  // normalised, but its value lies in the next piece, where no start precedes it, so nothing is
  // embedded.
  const std::u16string quote_last = std::u16string(piece - 11, u'x') + u"<img SRC= \"" + u"C:/img/a.png\">\n";
  // The marker tag has 18 characters and the filling completes the piece, so the image falls into
  // the second piece, which has no marker of its own and is embedded.
  const std::u16string marker_first =
      u"<i id='_vltgroup'>" + std::u16string(piece - 18, u'x') + u"<img src=\"C:/img/a.png\">\n";
  const std::vector<LineCase> cases = {
      {"attribute split between pieces", split, split},
      {"opening quote ends a piece",
       quote_last, std::u16string(piece - 11, u'x') + u"<img src=\"" + u"C:/img/a.png\">\n"},
      {"marker counts in its own piece only",
       marker_first, u"<i id='_vltgroup'>" + std::u16string(piece - 18, u'x') + u"<img src=\"" + png + u"\">\n"},
  };
  for (const LineCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EmbedFile(row.line), row.expected);
  }
}

// ---- Failures -------------------------------------------------------------------------------

TEST_F(RewriterTest, ASourceThatCannotBeOpenedIsJournalled) {
  const std::u16string source = Wide((root_.path() / "none.html").string());
  const fs::path target = root_.path() / "out.html";
  EXPECT_EQ(HtmlEmbedImages(source.c_str(), Wide(target.string()).c_str()), 0);
  // The source is opened before the target. In the other order a wrong source name would leave an
  // empty target behind.
  EXPECT_FALSE(fs::exists(target));
  ASSERT_EQ(hostemu::journal().size(), 1u);
  const hostemu::JournalRecord& entry = hostemu::journal()[0];
  EXPECT_EQ(entry.level, 5);
  EXPECT_EQ(entry.unit, u"datauri\\datauri");
  EXPECT_EQ(entry.function, u"HtmlEmbedImages");
  // The format is compared besides the text because the text ends in a message from the host that
  // cannot be predicted.
  EXPECT_EQ(entry.format, u"Can't open infile (%s) - Error %s");
  // The host's error text follows; what it says is the host's.
  const std::u16string head = u"Can't open infile (" + source + u") - Error ";
  EXPECT_EQ(entry.text.substr(0, head.size()), head);
  EXPECT_GT(entry.text.size(), head.size());
}

TEST_F(RewriterTest, ATargetThatCannotBeOpenedIsJournalled) {
  const fs::path source = root_.path() / "in.html";
  WriteFile(source, "<p>x</p>\n");
  // The directory "missing" is never created, which makes opening the target fail while the source
  // is fine.
  const std::u16string target = Wide((root_.path() / "missing" / "out.html").string());
  EXPECT_EQ(HtmlEmbedImages(Wide(source.string()).c_str(), target.c_str()), 0);
  ASSERT_EQ(hostemu::journal().size(), 1u);
  const hostemu::JournalRecord& entry = hostemu::journal()[0];
  EXPECT_EQ(entry.level, 5);
  EXPECT_EQ(entry.unit, u"datauri\\datauri");
  EXPECT_EQ(entry.function, u"HtmlEmbedImages");
  // This entry carries no host error text, so it can be compared as a whole.
  EXPECT_EQ(entry.text, u"can't open outfile (" + target + u")");
}

TEST_F(RewriterTest, WithoutAnOutputStringTheTargetStaysEmpty) {
  // EmbedFile asks for no string of its own, so the armed failure reaches HtmlEmbedImages. Rewrite
  // could not be used here, since it creates a string itself.
  hostemu::fail_next("CPStringCreate");
  EXPECT_EQ(EmbedFile(u"<img src=\"C:/img/a.png\">\n", 0), u"");
  // The target is opened before the output string is requested, so the file exists but is empty.
  // The check is needed because ReadFile returns an empty string for a missing file as well.
  EXPECT_TRUE(fs::exists(root_.path() / "out.html"));
  ASSERT_EQ(hostemu::journal().size(), 1u);
  const hostemu::JournalRecord& entry = hostemu::journal()[0];
  EXPECT_EQ(entry.level, 5);
  EXPECT_EQ(entry.unit, u"datauri\\datauri");
  EXPECT_EQ(entry.function, u"HtmlEmbedImages");
  EXPECT_EQ(entry.text, u"result == NULL");
}

// The conversion takes 1 for a whole target; one that could not be written or closed is no
// embedded copy of the source.
TEST_F(RewriterTest, ATargetThatCannotBeWrittenOrClosedGivesZero) {
  static const char* const kFailing[] = {"UnicodeFputs", "UnicodeFclose"};
  const std::u16string target = Wide((root_.path() / "out.html").string());
  for (const char* failing : kFailing) {
    SCOPED_TRACE(failing);
    FreshHost();
    hostemu::fail_next(failing);
    // The source has two lines, so a failed write of the first must not be covered up by what
    // follows. The returned content is ignored, because after such a failure just the result and
    // the journal count.
    EmbedFile(u"<p>one</p>\n<img src=\"C:/img/a.png\">\n", 0);
    const std::vector<hostemu::JournalRecord> entries = Entries(u"HtmlEmbedImages");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 5);
    EXPECT_EQ(entries[0].unit, u"datauri\\datauri");
    EXPECT_EQ(entries[0].format, u"can't write outfile (%s) - Error %s");
    // The host's error text follows; what it says is the host's.
    const std::u16string head = u"can't write outfile (" + target + u") - Error ";
    EXPECT_EQ(entries[0].text.substr(0, head.size()), head);
    EXPECT_GT(entries[0].text.size(), head.size());
  }
}

// ---- Helpers --------------------------------------------------------------------------------

TEST(StartsWithNoCaseTest, FoldsAsciiLettersOnly) {
  struct Case {
    const char16_t* text;
    const char16_t* prefix;
    bool expected;
  };
  // "[" and "{", "@" and "`", and the two accented letters each differ by 0x20, the distance
  // between upper and lower case in ASCII. They must stay different, so folding has to check for A
  // to Z first instead of setting that bit on any character. In "sRc" against "src=" the text ends
  // before the prefix does, which is no match.
  static const Case kCases[] = {
      {u"SRC=\"x", u"src=", true},     {u"src=", u"src=", true},      {u"sRc", u"src=", false},
      {u"anything", u"", true},        {u"", u"a", false},            {u"..\\..\\", u"../../", false},
      {u"[", u"{", false},             {u"@", u"`", false},           {u"\u00c9t\u00e9", u"\u00e9t\u00e9", false},
      {u"\u00e9T\u00e9", u"\u00e9t\u00e9", true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(Narrow(row.text) + " / " + Narrow(row.prefix));
    EXPECT_EQ(StartsWithNoCase(row.text, row.prefix), row.expected);
  }
}

TEST(ReplacePathPrefixTest, ReplacesInPlaceWithinTheRoom) {
  struct Case {
    const char* name;
    const char16_t* text;
    const char16_t* prefix;
    const char16_t* replacement;
    // Characters available from the start of the text, with the NUL counted. "12345/a" has 7
    // characters, so it fits a room of 8 and is refused with 7, and a refusal leaves the text as
    // it was.
    size_t room;
    bool expected;
    const char16_t* after;
  };
  // An empty prefix is refused here although StartsWithNoCase accepts one; otherwise the
  // replacement would be put in front of any value. Case is ignored in both directions, but '/'
  // and '\' are not treated as equal.
  static const Case kCases[] = {
      {"grows", u"/Srv/a.png\">", u"/srv", u"../../system/mail", 64, true, u"../../system/mail/a.png\">"},
      {"shrinks", u"/long/server/dir/a.png", u"/LONG/server/dir", u"../x", 64, true, u"../x/a.png"},
      {"whole text", u"/srv", u"/srv", u"rel", 64, true, u"rel"},
      {"fits exactly", u"/s/a", u"/s", u"12345", 8, true, u"12345/a"},
      {"one short", u"/s/a", u"/s", u"12345", 7, false, u"/s/a"},
      {"empty prefix", u"/s/a", u"", u"12345", 64, false, u"/s/a"},
      {"other prefix", u"/s/a", u"/t", u"12345", 64, false, u"/s/a"},
      {"longer than the text", u"/s", u"/s/a", u"12345", 64, false, u"/s"},
      {"separators differ", u"\\s/a", u"/s", u"12345", 64, false, u"\\s/a"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    std::vector<char16_t> buffer(row.room + 8, kJunk);
    const std::u16string text = row.text;
    text.copy(buffer.data(), text.size());
    buffer[text.size()] = u'\0';
    EXPECT_EQ(ReplacePathPrefix(buffer.data(), row.prefix, row.replacement, row.room), row.expected);
    // Reads up to the first NUL, so it also checks that the terminator moved along with the rest
    // of the text when the replacement is longer or shorter than the prefix.
    EXPECT_EQ(std::u16string(buffer.data()), row.after);
    // Starts behind the room or behind the text's own NUL, whichever is further, because what the
    // test itself put into the buffer is not junk.
    for (size_t i = std::max(row.room, text.size() + 1); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kJunk);
  }
}

TEST(CopyUntilQuoteTest, CopiesTheNameBeforeTheQuoteWhenItFits) {
  struct Case {
    const char* name;
    std::u16string text;
    int32_t expected;
    std::u16string copied;  // when 1
  };
  const std::u16string longest(kHtmlNameChars - 1, u'n');
  // A quote in first place is a success with an empty name, while text that ends without a quote
  // gives 0. The last row has kHtmlNameChars characters before its quote, one more than fits
  // beside the NUL, and is refused and not shortened.
  const Case cases[] = {
      {"name", u"C:/a.png\" alt=\"b\"", 1, u"C:/a.png"},
      {"quote first", u"\"rest", 1, u""},
      {"no quote", u"C:/a.png>", 0, u""},
      {"empty text", u"", 0, u""},
      {"longest name", longest + u"\"", 1, longest},
      {"name too long", longest + u"n\"", 0, u""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::vector<char16_t> buffer(kHtmlNameChars + 8, kJunk);
    EXPECT_EQ(CopyUntilQuote(buffer.data(), row.text.c_str()), row.expected);
    if (row.expected == 1) {
      EXPECT_EQ(std::u16string(buffer.data()), row.copied);
    } else {
      // The quote has to be found within the limit before anything is copied; a loop that copied
      // while searching would already have changed the first character.
      EXPECT_EQ(buffer[0], kJunk) << "nothing is written on 0";
    }
    for (size_t i = kHtmlNameChars; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kJunk);
  }
}

TEST(UrlDecodeUtf8Test, DecodesEscapesAsUtf8Bytes) {
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string expected;
  };
  // Escapes are bytes of UTF-8, so neighbouring ones are decoded together: %C3%A9 gives one
  // character. A '%' without two hex digits is plain text and does not stop the others, so "%%41"
  // becomes "%A". Bytes that are no UTF-8 leave the whole text untouched, including the valid %20
  // in "%20%FF". An encoded U+FFFD is valid input, so its presence in the result cannot serve as
  // the sign of an error. Literal characters, even an unpaired surrogate, pass through
  // unconverted.
  const Case cases[] = {
      {"empty", u"", u""},
      {"nothing to decode", u"C:/img/a b+c.png", u"C:/img/a b+c.png"},
      {"blank", u"C:/img/my%20pic.png", u"C:/img/my pic.png"},
      {"hex digits in either case", u"%2f%2F%4a%4A", u"//JJ"},
      {"plus stays", u"a+b%2Bc", u"a+b+c"},
      {"two-byte character", u"caf%C3%A9", u"caf\u00e9"},
      {"three-byte character", u"%e2%82%ac", u"\u20ac"},
      {"four-byte character", u"%F0%9F%98%80", u"\U0001F600"},
      {"percent at the end", u"100%", u"100%"},
      {"one digit", u"%4", u"%4"},
      {"no hex digits", u"%4G%G4%zz", u"%4G%G4%zz"},
      {"percent before an escape", u"%%41", u"%A"},
      {"literal characters kept", u"\u00e9%20\U0001F600", u"\u00e9 \U0001F600"},
      {"unpaired surrogate kept", std::u16string(1, u'\xD800') + u"%20", std::u16string(1, u'\xD800') + u" "},
      // Escapes that are no UTF-8 cannot be decoded: the whole text stays as it was.
      {"lone continuation byte", u"a%80b", u"a%80b"},
      {"invalid byte", u"%20%FF", u"%20%FF"},
      {"cut sequence at the end", u"x%C3", u"x%C3"},
      {"cut sequence before a literal", u"%E2%82x", u"%E2%82x"},
      {"encoded replacement character is UTF-8", u"%EF%BF%BD", u"\uFFFD"},
      // A NUL would cut the name behind the image extension test.
      {"NUL stays escaped", u"C:/etc/secret.txt%00.png", u"C:/etc/secret.txt%00.png"},
      {"NUL inside a run", u"%41%00%42", u"A%00B"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(UrlDecodeUtf8(row.text.c_str()), row.expected);
  }
}

}  // namespace
