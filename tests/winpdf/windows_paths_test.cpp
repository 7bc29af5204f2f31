// Windows paths through the module, for real: the converter located at the host executable's
// last '\', '/' turned into '\', and drive-letter image sources (C:\..., file:///C:/...) read by
// the embedder from a real drive (under Wine, C: is the prefix's drive_c).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base64/base64.h"
#include "datauri/datauri.h"
#include "host_fixture.h"
#include "winpdf/winpdf.h"

namespace {

using testing_host::HostTest;
using testing_host::Narrow;
namespace fs = std::filesystem;

std::u16string Text(const fs::path& path) {
  const std::wstring wide = path.wstring();
  return std::u16string(wide.begin(), wide.end());
}

class ConverterLocationTest : public HostTest {};

TEST_F(ConverterLocationTest, TheConverterLiesBesideTheHostAtItsLastBackslash) {
  wchar_t program[2048];
  const DWORD length = GetModuleFileNameW(nullptr, program, 2048);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, 2048u);
  const std::wstring path(program, length);
  ASSERT_EQ(path.find(L'/'), std::wstring::npos) << "a path of backslashes";
  const std::wstring directory = path.substr(0, path.rfind(L'\\') + 1);

  ASSERT_EQ(PDFInit(0), 1);  // no row: this only locates the converter
  EXPECT_EQ(std::u16string(PDFConverterPath()), Text(directory + L"Rendox.exe"));
}

TEST(WindowsSlashesTest, SlashesBecomeBackslashes) {
  static const struct {
    const char* name;
    std::u16string in;
    std::u16string out;
  } kRows[] = {
      {"drive path", u"C:/out/dir/a.pdf", u"C:\\out\\dir\\a.pdf"},
      {"mixed", u"C:\\out/dir\\a.pdf", u"C:\\out\\dir\\a.pdf"},
      {"network share", u"//server/share/x.htm", u"\\\\server\\share\\x.htm"},
      {"no slash", u"a.pdf", u"a.pdf"},
      {"empty", u"", u""},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    std::u16string path = row.in;
    PDFSlashesToBackslashes(path.data());
    EXPECT_EQ(path, row.out);
  }
}

class CertificateCopyTest : public HostTest {};

TEST_F(CertificateCopyTest, AFailedCopyNamesTheSystemsReasonWithItsCode) {
  // CopyFileW leaves its reason in GetLastError, which the host's last-error text reports.
  char16_t name[1024];
  sql_tmpfile(name);
  const std::u16string missing = u"C:\\brevasol-no-such-folder\\me.p12";
  hostemu::clear_journal();
  EXPECT_EQ(download_certificate_to_tmpfile(missing.c_str(), name), 0);
  std::vector<std::u16string> copies;
  for (const auto& entry : hostemu::journal()) {
    if (entry.text.starts_with(u"Failed to copy certificate " + missing + u" to ")) copies.push_back(entry.text);
  }
  ASSERT_EQ(copies.size(), 1u);
  // The path's folder is missing: error 3, or 2 where the system names the file instead.
  EXPECT_TRUE(copies[0].ends_with(u" (error 3)") || copies[0].ends_with(u" (error 2)")) << Narrow(copies[0]);
}

class DriveImagesTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // A folder of this test's own at the root of drive C:, never a folder named "C:".
    std::random_device random;
    folder_ = fs::path(L"C:\\") / ("brevasol-images-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(folder_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    HostTest::TearDown();
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path folder_;
};

TEST_F(DriveImagesTest, DriveLetterSourcesAreReadFromTheDrive) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\xff", 10) + "png";
  const std::string gif = std::string("GIF89a\0\x01", 8) + "gif";
  Write(folder_ / "a.png", png);
  Write(folder_ / "b.gif", gif);
  const std::string name = Narrow(Text(folder_.filename()));

  const fs::path source = folder_ / "in.html";
  const fs::path target = folder_ / "out.html";
  Write(source, "<img src=\"C:\\" + name + "\\a.png\">\n<img src=\"file:///C:/" + name + "/b.gif\">\n");
  ASSERT_EQ(HtmlEmbedImages(Text(source).c_str(), Text(target).c_str()), 1);
  EXPECT_EQ(Read(target), "<img src=\"data:image/png;base64," + Base64Encode(png.data(), png.size()) +
                              "\">\n<img src=\"data:image/gif;base64," + Base64Encode(gif.data(), gif.size()) +
                              "\">\n");
  EXPECT_TRUE(hostemu::journal().empty());

  // The reader itself on the drive path, and a missing one, which names a drive.
  std::string bytes;
  EXPECT_TRUE(GetFileData(Text(folder_ / "a.png").c_str(), bytes));
  EXPECT_EQ(bytes, png);
  EXPECT_FALSE(GetFileData(Text(folder_ / "none.png").c_str(), bytes));
  ASSERT_EQ(hostemu::journal().size(), 1u);
  EXPECT_EQ(hostemu::journal()[0].text, u"Invalid path: " + Text(folder_ / "none.png"));
}

}  // namespace
