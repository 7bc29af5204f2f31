// Storing data URIs as attachments in the stand-in's store: the stored bytes and names, the
// host's INTERFACE messages in the order of their checks, the journal entry of a failed store,
// and message buffers that are never written past their capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "certificate.h"
#include "datauri/datauri.h"
#include "host_fixture.h"
#include "store_fixture.h"
#include "hostemu.h"
#include "qorvel.h"

namespace {

namespace fs = std::filesystem;
using testing_host::Narrow;
using testing_host::Wide;

constexpr char16_t kJunk = u'#';
constexpr size_t kBufferChars = 256;
using Buffer = std::array<char16_t, kBufferChars>;

Buffer JunkBuffer() {
  Buffer buffer;
  buffer.fill(kJunk);
  return buffer;
}

// The host's own text of an INTERFACE message, copied at once.
std::u16string HostMessage(int32_t number) { return sql_message(u"INTERFACE", number); }
std::u16string HostMessage(int32_t number, const char16_t* argument) {
  return sql_message(u"INTERFACE", number, argument);
}

struct StoredFile {
  std::string name;
  std::string bytes;
};

class AttachmentTest : public testing_host::StoreTest {
 protected:
  std::vector<StoredFile> StoredFiles() const {
    std::vector<StoredFile> files;
    for (const auto& entry : fs::directory_iterator(store_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files.push_back({entry.path().filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
    }
    return files;
  }

  // The one attachment in the store (emptied afterwards).
  StoredFile TakeOnlyFile() {
    const std::vector<StoredFile> files = StoredFiles();
    EXPECT_EQ(files.size(), 1u);
    for (const auto& entry : fs::directory_iterator(store_)) fs::remove(entry.path());
    return files.empty() ? StoredFile{} : files[0];
  }

  // Stores with a junk-filled message buffer that must stay untouched.
  int32_t Store(const char16_t* uri, const char16_t* extension) {
    Buffer message = JunkBuffer();
    const int32_t stored = DataUriToAttachment(uri, extension, 77, message.data(), message.size());
    EXPECT_EQ(message, JunkBuffer()) << "a success leaves the message alone";
    return stored;
  }

  static std::u16string TextOf(const Buffer& buffer) {
    const auto end = std::find(buffer.begin(), buffer.end(), u'\0');
    EXPECT_NE(end, buffer.end()) << "no terminating NUL";
    return std::u16string(buffer.begin(), end);
  }

};

// The stored name is a fresh temporary name with the extension appended.
void ExpectTemporaryName(const std::string& name, const std::string& extension) {
  ASSERT_GT(name.size(), extension.size());
  EXPECT_EQ(name.substr(name.size() - extension.size()), extension);
  EXPECT_EQ(name.rfind("tmp", 0), 0u) << name;
}

TEST_F(AttachmentTest, StoresTheDecodedPayloadUnderATemporaryNameWithTheTypesExtension) {
  struct Row {
    const char* name;
    const char16_t* uri;
    const char16_t* extension;
    const char* stored_extension;
    std::string bytes;
  };
  const std::u16string longExtension = u"." + std::u16string(140, u'e');
  const Row rows[] = {
      {"type from the table", u"data:image/png;base64,iVBORw0KGgoA/w==", nullptr, ".png",
       std::string("\x89PNG\r\n\x1a\n\0\xff", 10)},
      {"empty extension counts as none", u"data:image/gif;base64,R0lGODlh", u"", ".gif", "GIF89a"},
      {"parameter before the marker", u"data:image/png;name=logo;base64,QUJD", nullptr, ".png", "ABC"},
      {"caller's extension wins, unchanged", u"data:image/png;base64,QUJD", u".JPG", ".JPG", "ABC"},
      {"caller's extension for a type the table lacks", u"data:;base64,QUJD", u".bin", ".bin", "ABC"},
      {"payload cut at a line break", u"data:image/png;base64,QUJD\nREVG", nullptr, ".png", "ABC"},
      {"payload cut at a blank", u"data:image/png;base64,QUJDREVG ==", nullptr, ".png", "ABCDEF"},
      {"extension longer than 128 characters", u"data:text/plain;base64,QUJD",
       longExtension.c_str(), nullptr, "ABC"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Store(row.uri, row.extension), 1);
    const StoredFile file = TakeOnlyFile();
    ExpectTemporaryName(file.name, row.stored_extension ? row.stored_extension : Narrow(longExtension));
    EXPECT_EQ(file.bytes, row.bytes);
  }
  EXPECT_TRUE(hostemu::journal().empty());
}

TEST_F(AttachmentTest, EveryFailureLeavesTheMessageOfTheFirstCheckThatFails) {
  struct Row {
    const char* name;
    const char16_t* uri;
    const char16_t* extension;
    std::u16string message;
  };
  const Row rows[] = {
      {"upper-case prefix", u"DATA:image/png;base64,QUJD", nullptr, HostMessage(57)},
      {"blank before the prefix", u" data:image/png;base64,QUJD", nullptr, HostMessage(57)},
      {"no marker", u"data:image/png,QUJD", nullptr, HostMessage(57)},
      {"upper-case marker", u"data:image/png;BASE64,QUJD", nullptr, HostMessage(57)},
      {"no data URI, empty payload", u"DATA:image/png;base64,", nullptr, HostMessage(57)},
      {"null text", nullptr, nullptr, HostMessage(57)},
      {"empty payload", u"data:image/png;base64,", nullptr, HostMessage(58)},
      {"payload starting with a blank", u"data:image/png;base64, QUJD", nullptr, HostMessage(58)},
      {"payload starting with a line break", u"data:image/png;base64,\nQUJD", nullptr, HostMessage(58)},
      {"payload of padding only", u"data:image/png;base64,====", nullptr, HostMessage(58)},
      {"single base64 character", u"data:image/png;base64,Q", nullptr, HostMessage(58)},
      {"empty payload, unknown type", u"data:IMAGE/PNG;base64,", nullptr, HostMessage(58)},
      {"empty type, no extension", u"data:;base64,QUJD", nullptr, HostMessage(60)},
      {"upper-case type", u"data:IMAGE/PNG;base64,QUJD", nullptr, HostMessage(60)},
      {"unknown type", u"data:image/x-nothing;base64,QUJD", nullptr, HostMessage(60)},
      {"refused extension from the caller", u"data:image/png;base64,QUJD", u".exe",
       HostMessage(55, u".exe")},
      {"refused extension, unknown type", u"data:IMAGE/PNG;base64,QUJD", u".bat", HostMessage(55, u".bat")},
      {"refused extension from the table", u"data:application/x-msdownload;base64,QUJD", nullptr,
       HostMessage(55, u".exe")},
      {"extension without its dot", u"data:image/png;base64,QUJD", u"png", HostMessage(55, u"png")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Buffer message = JunkBuffer();
    EXPECT_EQ(DataUriToAttachment(row.uri, row.extension, 0, message.data(), message.size()), 0);
    EXPECT_EQ(Narrow(TextOf(message)), Narrow(row.message));
  }
  EXPECT_TRUE(StoredFiles().empty());
  EXPECT_TRUE(hostemu::journal().empty());
}

TEST_F(AttachmentTest, BytesUpToTheLimitAreStoredMoreAreRefusedWithTheLimit) {
  hostemu::set_config_int(264, 4);
  EXPECT_EQ(Store(u"data:text/plain;base64,QUJDRA==", nullptr), 1);  // "ABCD"
  EXPECT_EQ(TakeOnlyFile().bytes, "ABCD");

  Buffer message = JunkBuffer();
  EXPECT_EQ(DataUriToAttachment(u"data:text/plain;base64,QUJDREU=", nullptr, 0, message.data(), message.size()), 0);
  EXPECT_EQ(Narrow(TextOf(message)), Narrow(HostMessage(59, u"4")));
  // A refused extension is checked before the size.
  EXPECT_EQ(DataUriToAttachment(u"data:text/plain;base64,QUJDREU=", u".exe", 0, message.data(), message.size()), 0);
  EXPECT_EQ(Narrow(TextOf(message)), Narrow(HostMessage(55, u".exe")));
  EXPECT_TRUE(StoredFiles().empty());
}

TEST_F(AttachmentTest, ZeroLimitRefusesEveryByteWithLimitZero) {
  hostemu::set_config_int(264, 0);
  Buffer message = JunkBuffer();
  EXPECT_EQ(DataUriToAttachment(u"data:image/png;base64,QQ==", nullptr, 0, message.data(), message.size()), 0);
  EXPECT_EQ(Narrow(TextOf(message)), Narrow(HostMessage(59, u"0")));
}

TEST_F(AttachmentTest, NegativeLimitCountsAsZero) {
  hostemu::set_config_int(264, -5);
  Buffer message = JunkBuffer();
  EXPECT_FALSE(SaveAttachment("A", u".png", u"", 0, message.data(), message.size()));
  EXPECT_EQ(Narrow(TextOf(message)), Narrow(HostMessage(59, u"0")));
}

TEST_F(AttachmentTest, NoTemporaryNameIsTakenBeforeTheLastCheckPasses) {
  hostemu::set_config_int(264, 2);
  Buffer message = JunkBuffer();
  EXPECT_FALSE(SaveAttachment("ABC", u".png", u"", 0, message.data(), message.size()));   // 59
  EXPECT_FALSE(SaveAttachment("AB", u".exe", u"", 0, message.data(), message.size()));    // 55
  EXPECT_FALSE(SaveAttachment("AB", nullptr, u"x/y", 0, message.data(), message.size()));  // 60
  // The next temporary name is the first one handed out.
  char16_t name[1024];
  ASSERT_NE(sql_tmpfile(name), 0);
  EXPECT_EQ(Narrow(fs::path(Narrow(name)).filename().u16string()), "tmp000001");
}

TEST_F(AttachmentTest, FailedStoreIsJournalledWithTheAttachmentName) {
  hostemu::fail_next("sql_attachment_set_data");
  Buffer message = JunkBuffer();
  EXPECT_EQ(DataUriToAttachment(u"data:image/png;base64,QUJD", nullptr, 0, message.data(), message.size()), 0);
  EXPECT_EQ(Narrow(TextOf(message)), Narrow(HostMessage(56)));
  EXPECT_TRUE(StoredFiles().empty());

  const auto& journal = hostemu::journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].level, 5);
  EXPECT_EQ(journal[0].unit, u"datauri\\datauri");
  EXPECT_EQ(journal[0].function, u"SaveAttachment");
  const std::string expected = "can't write file " + (fs::path(hostemu::temp_directory()) / "tmp000001.png").string();
  EXPECT_EQ(Narrow(journal[0].text), expected);
}

// An extension that the name buffer cannot take after the temporary name: nothing is stored
// under a cut name; the entry names the bare temporary name.
TEST_F(AttachmentTest, NameThatCannotHoldTheExtensionIsAFailedStore) {
  const std::u16string extension = u"." + std::u16string(1100, u'e');
  Buffer message = JunkBuffer();
  EXPECT_EQ(DataUriToAttachment(u"data:image/png;base64,QUJD", extension.c_str(), 0, message.data(), message.size()),
            0);
  EXPECT_EQ(Narrow(TextOf(message)), Narrow(HostMessage(56)));
  EXPECT_TRUE(StoredFiles().empty());
  EXPECT_EQ(Narrow(JournalTexts().at(0)), "can't write file " + (fs::path(hostemu::temp_directory()) / "tmp000001").string());
}

TEST_F(AttachmentTest, MessageIsCutToTheCallersCapacity) {
  const std::u16string full = HostMessage(57);
  ASSERT_GT(full.size(), 8u);
  struct Row {
    size_t capacity;
    size_t kept;  // characters of the message before the NUL
  };
  static const Row kRows[] = {{0, 0}, {1, 0}, {2, 1}, {8, 7}, {kBufferChars, full.size()}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.capacity);
    Buffer message = JunkBuffer();
    EXPECT_EQ(DataUriToAttachment(u"no data URI", nullptr, 0, message.data(), row.capacity), 0);
    if (row.capacity == 0) {
      EXPECT_EQ(message, JunkBuffer());
      continue;
    }
    EXPECT_EQ(std::u16string(message.data()), full.substr(0, row.kept));
    EXPECT_TRUE(std::all_of(message.begin() + static_cast<long>(row.kept) + 1, message.end(),
                            [](char16_t c) { return c == kJunk; }))
        << "written past the NUL";
  }
  // No buffer at all: nothing to write into.
  EXPECT_EQ(DataUriToAttachment(u"no data URI", nullptr, 0, nullptr, 0), 0);
}

TEST_F(AttachmentTest, MessageArgumentLongerThanTheBufferIsCut) {
  // Message 55 repeats the caller's extension, so it can be made longer than any buffer.
  const std::u16string extension = u"." + std::u16string(400, u'e') + u".exe";
  Buffer message = JunkBuffer();
  EXPECT_FALSE(SaveAttachment("A", extension.c_str(), u"", 0, message.data(), 100));
  EXPECT_EQ(std::u16string(message.data()), HostMessage(55, extension.c_str()).substr(0, 99));
  EXPECT_TRUE(std::all_of(message.begin() + 100, message.end(), [](char16_t c) { return c == kJunk; }));
}

TEST_F(AttachmentTest, SaveAttachmentStoresAnyBytes) {
  const std::string bytes("\0\x01\xff\r\n", 5);
  Buffer message = JunkBuffer();
  EXPECT_TRUE(SaveAttachment(bytes, nullptr, u"application/pdf", 0, message.data(), message.size()));
  EXPECT_EQ(message, JunkBuffer());
  const StoredFile file = TakeOnlyFile();
  ExpectTemporaryName(file.name, ".pdf");
  EXPECT_EQ(file.bytes, bytes);
}

}  // namespace
