// Data URIs made from files and stored attachments, the MIME type taken from the path's last
// extension, and the test for the data URI form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "certificate.h"
#include "datauri/datauri.h"
#include "host_fixture.h"
#include "store_fixture.h"
#include "hostemu.h"
#include "hostapi/hostapi.h"

namespace {

using testing_host::WriteFile;

namespace fs = std::filesystem;
using testing_host::Narrow;
using testing_host::Wide;

// 10 bytes with NUL, CR, LF and bytes above 0x7F, and their base64.
const std::string kImage("\x89PNG\r\n\x1a\n\0\xff", 10);
constexpr char16_t kImageBase64[] = u"iVBORw0KGgoA/w==";

class DataUriTest : public testing_host::StoreTest {
 protected:
  // The URI's text, with the handle deleted; "<no handle>" when there is none.
  static std::u16string Take(HostString uri) {
    if (uri == nullptr) return u"<no handle>";
    const hostapi::OwnedString owner(uri);
    return CPStringGet(uri);
  }

};

TEST_F(DataUriTest, TypeComesFromTheTextAfterTheLastDotUnchanged) {
  struct Row {
    const char* file;
    const char16_t* type;
  };
  static const Row kRows[] = {
      {"a.png", u"image/png"},
      {"photo.jpg", u"image/jpeg"},
      {"LOGO.PNG", u"application/octet-stream"},          // no case folding
      {"dir.with.dot/name", u"application/octet-stream"},  // "with.dot/name" is looked up
      {"dir.png/name", u"application/octet-stream"},       // "png/name" is looked up
      {"trailing.", u"application/octet-stream"},          // the empty text is looked up
      {"noextension", u"application/octet-stream"},
      {"archive.tar.gz", u"application/octet-stream"},     // only "gz", which the table lacks
      {"archive.png.tar", u"application/x-tar"},
      {"photo.tar.png", u"image/png"},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.file);
    const std::u16string path = Local(row.file, kImage);
    EXPECT_EQ(Narrow(Take(CreateDataUri(path.c_str()))),
              Narrow(u"data:" + std::u16string(row.type) + u";base64," + kImageBase64));
  }
  EXPECT_TRUE(hostemu::journal().empty());
}

TEST_F(DataUriTest, EmptyFileEndsRightAfterTheMarker) {
  const std::u16string path = Local("empty.png", "");
  EXPECT_EQ(Narrow(Take(CreateDataUri(path.c_str()))), "data:image/png;base64,");
}

TEST_F(DataUriTest, StoredAttachmentIsEmbedded) {
  WriteFile(store_ / "img" / "logo.gif", "GIF89a");
  EXPECT_EQ(Narrow(Take(CreateDataUri(u"img\\logo.gif"))), "data:image/gif;base64,R0lGODlh");
}

TEST_F(DataUriTest, UnreadableOrTooBigSourceGivesNoHandleAndOnlyTheReadersEntry) {
  hostemu::set_config_int(264, 4);
  const std::u16string big = Local("big.png", "12345");
  struct Row {
    const char* name;
    std::u16string path;
    std::u16string entry;
  };
  const Row rows[] = {
      {"missing", u"img\\none.png", u"File does not exist or cannot be read: img\\none.png"},
      {"too big", big, u"file is too big: " + big + u" (size - 5 > maxSize - 4)"},
      {"empty path", u"", u"Invalid or empty path"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    EXPECT_EQ(CreateDataUri(row.path.c_str()), nullptr);
    ASSERT_EQ(JournalTexts().size(), 1u);
    EXPECT_EQ(Narrow(JournalTexts()[0]), Narrow(row.entry));
  }
  hostemu::clear_journal();
  EXPECT_EQ(CreateDataUri(nullptr), nullptr);
  EXPECT_EQ(JournalTexts(), std::vector<std::u16string>{u"Invalid or empty path"});
  EXPECT_TRUE(hostemu::runtime_errors().empty());
}

TEST_F(DataUriTest, NoHostStringRaisesTheRuntimeErrorAndGivesNoHandle) {
  const std::u16string path = Local("a.png", kImage);
  hostemu::fail_next("CPStringCreate");
  EXPECT_EQ(CreateDataUri(path.c_str()), nullptr);
  EXPECT_EQ(hostemu::runtime_errors(), std::vector<std::u16string>{u"datauri == NULL"});
}

TEST_F(DataUriTest, NoHandleIsCreatedBeforeTheFileIsRead) {
  hostemu::fail_next("CPStringCreate");
  EXPECT_EQ(CreateDataUri(u"img\\none.png"), nullptr);
  EXPECT_TRUE(hostemu::runtime_errors().empty());
  // The armed failure is still there: nothing asked for a string.
  EXPECT_EQ(CPStringCreate(), nullptr);
}

TEST(IsDataUri, FormIsTheLowerCasePrefixAndTheMarkerAnywhere) {
  struct Row {
    const char16_t* text;
    int32_t expected;
  };
  static const Row kRows[] = {
      {u"data:image/png;base64,QUJD", 1},
      {u"data:;base64,", 1},                     // empty type, empty payload
      {u"data:image/png;name=a;base64,QUJD", 1},  // a parameter before the marker
      {u"data:text/plain,x;base64,", 1},          // the marker anywhere after the prefix
      {u"DATA:image/png;base64,QUJD", 0},
      {u"Data:image/png;base64,QUJD", 0},
      {u"data:image/png;BASE64,QUJD", 0},
      {u"data:image/png,QUJD", 0},                // plain data
      {u"data:image/png,%41%42", 0},              // percent-encoded data
      {u" data:image/png;base64,QUJD", 0},
      {u"xdata:image/png;base64,QUJD", 0},
      {u"data", 0},
      {u"data:", 0},
      {u";base64,", 0},
      {u"", 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(Narrow(row.text));
    EXPECT_EQ(IsDataUri(row.text), row.expected);
  }
}

}  // namespace
