// The stand-in on what only POSIX systems have: symbolic links in the attachment store, the
// modes of its private directory and of the files it creates, and a database lock held by a
// forked process, and a device that never ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "attachment_fixture.h"
#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "stavon.h"

namespace {

using attachment_test::Attachments;
using attachment_test::Contents;
using attachment_test::Wide;
namespace fs = std::filesystem;

class AttachmentLinks : public attachment_test::Attachments {
 protected:
  void SetUp() override {
    Attachments::SetUp();
    fs::create_symlink(dir_.path() / "outside.png", store_ / "out.png");
    fs::create_symlink(store_ / "a.png", store_ / "inner.png");
    fs::create_directory_symlink(dir_.path(), store_ / "up");
  }
};

TEST_F(AttachmentLinks, OnlyLinksThatStayInsideTheStoreNameAttachments) {
  struct Case {
    const char* name;
    const char16_t* path;
    bool valid;
  };
  static const Case cases[] = {
      {"link to a file inside", u"inner.png", true},
      {"link out of the store", u"out.png", false},
      {"through a folder link", u"up/outside.png", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(attachValidPath(row.path, 0) != 0, row.valid);
    StorageAttributes attributes{9, 9, 9};
    EXPECT_EQ(storageAttrs(row.path, &attributes) != 0, row.valid);
  }
}

TEST_F(AttachmentLinks, ALinkOutOfTheStoreIsNeitherReadNorDownloadedNorWritten) {
  hostemu::clear_last_error();
  void* data = nullptr;
  uint64_t size = 0;
  EXPECT_EQ(attachGetData(u"out.png", &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(hostemu::detail::last_error_text().empty());

  const fs::path target = dir_.path() / "copy.p12";
  hostemu::clear_last_error();
  EXPECT_EQ(sql_attachment_download(u"out.png", Wide(target).c_str()), 0);
  EXPECT_FALSE(hostemu::detail::last_error_text().empty());
  EXPECT_FALSE(fs::exists(target));

  hostemu::clear_last_error();
  EXPECT_EQ(sql_attachment_set_data(u"out.png", "zz", 2, 0, 1), 0);
  EXPECT_FALSE(hostemu::detail::last_error_text().empty());
  EXPECT_EQ(Contents(dir_.path() / "outside.png"), "secret");
}

TEST(PrivateModes, TheTemporaryDirectoryAndNewFilesAreTheOwnersAlone) {
  hostemu::reset();
  const std::string directory = hostemu::temp_directory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);

  // A new file may carry a password: only its owner reads it.
  char16_t name[1024];
  ASSERT_EQ(sql_tmpfile(name), 1);
  IsamFile* file = IsamFopen(name, u"wu");
  ASSERT_NE(file, nullptr);
  UnicodeFclose(file);
  EXPECT_EQ(fs::status(fs::path(std::u16string(name))).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  hostemu::reset();
}


constexpr char16_t kReporterUpdate[] =
    u"#line 28 brevasol\n UPDATE COMPCERT  SET REPORTER = :P1  WHERE KLINE = 2  AND OWNER = SQL.USER  AND COMPANY = -1;";
constexpr int64_t kUser = 42;

TEST(DatabaseLock, OpeningAndStatementsWaitWhileAnotherProcessHoldsTheDatabase) {
  // Another pdfhost on the same file holds its lock for a moment: this one waits instead of
  // failing, when it opens the file and when it runs a statement.
  hostemu::reset();
  hostemu::set_user(kUser);
  const std::string path = ::testing::TempDir() + "emu-busy-" + std::to_string(::getpid()) + ".sqlite";
  std::remove(path.c_str());
  std::string error;
  ASSERT_TRUE(hostemu::open_database(path, &error)) << error;
  hostemu::CompcertRow row;
  row.company = -1;
  row.owner = kUser;
  row.kline = 2;
  ASSERT_TRUE(hostemu::insert_compcert(row, &error)) << error;
  ASSERT_TRUE(hostemu::open_database(":memory:"));
  int locked[2], go_on[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = hostemu::open_database(path);
    char signal = 'x';
    for (int round = 0; round < 2 && ok; ++round) {
      ok = hostemu::exec_sql("BEGIN EXCLUSIVE") && ::write(locked[1], &signal, 1) == 1;
      ::usleep(300 * 1000);
      ok = hostemu::exec_sql("COMMIT") && ok && ::read(go_on[0], &signal, 1) == 1;
    }
    ::_exit(ok ? 0 : 1);
  }
  char signal = 'x';
  ASSERT_EQ(::read(locked[0], &signal, 1), 1);
  EXPECT_TRUE(hostemu::open_database(path, &error)) << error;
  ASSERT_EQ(::write(go_on[1], &signal, 1), 1);
  ASSERT_EQ(::read(locked[0], &signal, 1), 1);
  EXPECT_EQ(sql_prep(kReporterUpdate, 1, SQL_BIND_INPUT_INTEGER, int64_t{1}, SQL_BIND_END), 1)
      << hostemu::detail::to_utf8(hostemu::detail::last_error_text());
  ASSERT_EQ(::write(go_on[1], &signal, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto stored = hostemu::read_compcert(kUser, 2);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->reporter, 1);
  for (int descriptor : {locked[0], locked[1], go_on[0], go_on[1]}) ::close(descriptor);
  hostemu::reset();
  std::remove(path.c_str());
}

// The bytes of every stored file but the fixture's own.
std::multiset<std::string> NewlyStored(const fs::path& store) {
  static const std::set<std::string> kFixture = {"a.png", "sub", "empty.bin", "out.png", "inner.png", "up"};
  std::multiset<std::string> stored;
  for (const fs::directory_entry& entry : fs::directory_iterator(store)) {
    if (!kFixture.count(entry.path().filename().string())) stored.insert(Contents(entry.path()));
  }
  return stored;
}

TEST_F(Attachments, AStoredNameIsNeverReplacedAcrossProcesses) {
  // Each process counts its temporary names from the start, so two of them store under one
  // name: both must be kept, and both told so.
  const std::string data[] = {"from the first process", "from the second process"};
  for (const std::string& bytes : data) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      char16_t name[1024];
      std::u16string attachment = sql_tmpfile(name) != 0 ? std::u16string(name) + u".png" : u"";
      ::_exit(sql_attachment_set_data(attachment.c_str(), bytes.data(), bytes.size(), 0, 1) != 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the store failed in the child";
  }
  EXPECT_EQ(NewlyStored(store_), std::multiset<std::string>(std::begin(data), std::end(data)));

}

TEST(EndlessFile, ALineOfAnEndlessFileReturns) {
  // The file is read as far as the line needs, never whole.
  hostemu::reset();
  IsamFile* file = IsamFopen(u"/dev/zero", u"r");
  ASSERT_NE(file, nullptr) << hostemu::detail::to_utf8(sql_lasterror_details_ref());
  std::vector<char16_t> buffer(4097, u'#');
  for (int line = 0; line < 3; ++line) {
    ASSERT_EQ(UnicodeFgets(buffer.data(), 4096, file), buffer.data());
    EXPECT_EQ(std::u16string(buffer.data(), 4096), std::u16string(4096, u'\0'));
    EXPECT_EQ(buffer[4096], u'#');
  }
  EXPECT_EQ(UnicodeFclose(file), 0);
}

}  // namespace
