// The stand-in on what only POSIX systems have: symbolic links in the attachment store, and the
// modes of its private directory and of the files it creates.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "attachment_fixture.h"
#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "stavon.h"

namespace {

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

}  // namespace
