// The file data reader against the stand-in host: the size limit of configuration integer 264,
// local files and stored attachments read byte for byte, and the journal entries for sources
// that are too big or cannot be read. Each test runs in its own process, so the module's kept
// limit starts at 0 in every test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "datauri/datauri.h"
#include "file_data_fixture.h"
#include "hostemu.h"
#include "stavon.h"

namespace {

using file_data_test::Content;
using file_data_test::FileDataTest;
using file_data_test::kDefaultLimit;
using file_data_test::kLimitConfig;
namespace fs = std::filesystem;
using testing_host::Narrow;
using testing_host::Wide;

// ---- The limit ------------------------------------------------------------------------------

TEST_F(FileDataTest, LimitDefaultsTo350MiBAndIsKeptForTheLoad) {
  EXPECT_EQ(GetMaxEmbedSize(), kDefaultLimit);
  hostemu::set_config_int(kLimitConfig, 5);
  EXPECT_EQ(GetMaxEmbedSize(), kDefaultLimit);
}

TEST_F(FileDataTest, ConfiguredLimitIsKeptOnceNotZero) {
  hostemu::set_config_int(kLimitConfig, 1234);
  EXPECT_EQ(GetMaxEmbedSize(), 1234);
  hostemu::set_config_int(kLimitConfig, 99);
  EXPECT_EQ(GetMaxEmbedSize(), 1234);
}

TEST_F(FileDataTest, ZeroLimitPassesOnlyEmptySourcesAndIsAskedAgainAtEachCall) {
  hostemu::set_config_int(kLimitConfig, 0);
  const std::u16string empty = Local("empty.png", "");
  const std::u16string one = Local("one.png", "x");
  std::string bytes;
  EXPECT_TRUE(GetFileData(empty.c_str(), bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(GetFileData(one.c_str(), bytes));
  ExpectOnlyEntry(5, u"file is too big: " + one + u" (size - 1 > maxSize - 0)");

  hostemu::set_config_int(kLimitConfig, 1);
  bytes.clear();
  EXPECT_TRUE(GetFileData(one.c_str(), bytes));
  EXPECT_EQ(bytes, "x");
  hostemu::set_config_int(kLimitConfig, 0);
  EXPECT_EQ(GetMaxEmbedSize(), 1);
}

TEST_F(FileDataTest, NegativeLimitIsAHugeUnsignedLimit) {
  hostemu::set_config_int(kLimitConfig, -1);
  EXPECT_EQ(GetMaxEmbedSize(), -1);
  const std::string content = Content(5000);
  const std::u16string local = Local("big.png", content);
  Stored("mail\\big.png", content);
  for (const std::u16string& path : {local, std::u16string(u"mail\\big.png")}) {
    SCOPED_TRACE(Narrow(path));
    std::string bytes;
    EXPECT_TRUE(GetFileData(path.c_str(), bytes));
    EXPECT_EQ(bytes, content);
  }
  EXPECT_TRUE(hostemu::journal().empty());
}

// ---- Reading within the limit ---------------------------------------------------------------

TEST_F(FileDataTest, SourcesUpToTheLimitAreReadWholeOneByteMoreIsRefused) {
  constexpr int64_t kLimit = 10;
  hostemu::set_config_int(kLimitConfig, kLimit);
  struct Row {
    const char* name;
    bool attachment;
    size_t size;
    bool accepted;
  };
  static const Row kRows[] = {
      {"local at the limit", false, 10, true},
      {"local one byte over", false, 11, false},
      {"local empty", false, 0, true},
      {"attachment at the limit", true, 10, true},
      {"attachment empty", true, 0, true},
      {"attachment one byte over", true, 11, false},
  };
  int file = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    const std::string content = Content(row.size);
    const std::string name = "img" + std::to_string(++file) + ".png";
    std::u16string path;
    if (row.attachment) {
      Stored("mail\\" + name, content);
      path = Wide("mail\\" + name);
    } else {
      path = Local(name, content);
    }
    std::string bytes;
    EXPECT_EQ(GetFileData(path.c_str(), bytes), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(bytes, content);
      EXPECT_TRUE(hostemu::journal().empty());
    } else if (row.attachment) {
      // Refused by its recorded size before anything is fetched: it reads as unreadable.
      ExpectOnlyEntry(1, u"File does not exist or cannot be read: " + path);
    } else {
      ExpectOnlyEntry(5, u"file is too big: " + path + u" (size - 11 > maxSize - 10)");
      EXPECT_TRUE(bytes.empty());
    }
  }
}

TEST_F(FileDataTest, FileOverFourGibibytesIsTooBigWithItsFullSize) {
  // Sparse: the 5 GiB cost no disk, and nothing of them may be read.
  const fs::path file = dir_.path() / "huge.png";
  std::ofstream(file).close();
  std::error_code error;
  fs::resize_file(file, 5ull << 30, error);
  ASSERT_FALSE(error) << error.message();
  const std::u16string path = Wide(file.string());

  std::string bytes;
  EXPECT_FALSE(GetFileData(path.c_str(), bytes));
  ExpectOnlyEntry(5, u"file is too big: " + path + u" (size - 5368709120 > maxSize - 367001600)");
  EXPECT_TRUE(bytes.empty());

  // The reader itself: opened, so true, with the size set and the bytes untouched.
  bytes = "kept";
  uint64_t size = 0;
  EXPECT_TRUE(ReadLocalFileData(path.c_str(), bytes, size, kDefaultLimit));
  EXPECT_EQ(size, 5368709120ull);
  EXPECT_EQ(bytes, "kept");
}

TEST_F(FileDataTest, AttachmentOverTheLimitIsNeverFetched) {
  Stored("mail\\x.png", Content(5));
  // An armed failure of attachGetData survives the refused read: it was never called.
  hostemu::fail_next("attachGetData");
  std::string bytes = "kept";
  uint64_t size = 0;
  EXPECT_FALSE(ReadAttachmentData(u"mail\\x.png", bytes, size, 4));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(bytes, "kept");
  void* data = nullptr;
  uint64_t count = 0;
  EXPECT_EQ(attachGetData(u"mail\\x.png", &data, &count), 0);

  bytes.clear();
  EXPECT_TRUE(ReadAttachmentData(u"mail\\x.png", bytes, size, 5));
  EXPECT_EQ(bytes, Content(5));
}

// ---- Sources that cannot be read ------------------------------------------------------------

TEST_F(FileDataTest, NullOrEmptyPathIsRefused) {
  for (const char16_t* path : {static_cast<const char16_t*>(nullptr), u""}) {
    hostemu::clear_journal();
    std::string bytes;
    EXPECT_FALSE(GetFileData(path, bytes));
    ExpectOnlyEntry(5, u"Invalid or empty path");
  }
}

TEST_F(FileDataTest, UnreadableSourceIsJournalledByTheShapeOfItsPath) {
  Stored("mail\\x.png", Content(3));
  const std::u16string directory = Wide(dir_.path().string());
  struct Row {
    const char* name;
    std::u16string path;
    bool failFetch;  // the path names a stored attachment whose fetch fails
    int32_t level;
  };
  const Row rows[] = {
      // A name that no suite makes: on Windows C: is a real drive that other suites write to.
      {"missing drive path", u"C:\\img\\absent.png", false, 5},
      {"missing drive path, forward slashes", u"C:/img/absent.png", false, 5},
      {"drive of three characters", u"C:\\", false, 5},
      {"missing relative path", u"img\\a.png", false, 1},
      {"two characters are too short for the shape test", u"C:", false, 1},
      {"parent path", u"../x", false, 5},
      {"parent path, backslash", u"..\\x", false, 5},
      {"dots without a separator", u"..x", false, 1},
      // An absolute path names a drive on Windows, so there it has the shape of an invalid path.
      {"a directory is no file", directory, false, directory[1] == u':' ? 5 : 1},
      {"attachment whose fetch fails", u"mail\\x.png", true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    if (row.failFetch) hostemu::fail_next("attachGetData");
    std::string bytes;
    EXPECT_FALSE(GetFileData(row.path.c_str(), bytes));
    ExpectOnlyEntry(row.level, (row.level == 5 ? u"Invalid path: " : u"File does not exist or cannot be read: ") +
                                   row.path);
  }
}

}  // namespace
