// The stand-in's attachment store: which paths name stored attachments, reading, downloading
// and storing them, and the extension check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "attachment_fixture.h"
#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "stavon.h"

namespace {

using attachment_test::Attachments;
using attachment_test::Contents;
using attachment_test::Wide;
using attachment_test::Write;
namespace fs = std::filesystem;

TEST_F(Attachments, OnlyRelativePathsToFilesInsideTheStoreAreAttachments) {
  struct Case {
    const char* name;
    std::u16string path;
    bool valid;
  };
  const Case cases[] = {
      {"file", u"a.png", true},
      {"in a folder", u"sub/b.png", true},
      {"backslash separates", u"sub\\b.png", true},
      {"dot component", u"./sub//b.png", true},
      {"empty file", u"empty.bin", true},
      {"missing", u"missing.png", false},
      {"folder", u"sub", false},
      {"parent", u"../outside.png", false},
      {"parent with backslash", u"..\\outside.png", false},
      {"parent inside the store", u"sub/../a.png", false},
      {"absolute inside the store", Wide(store_ / "a.png"), false},
      {"rooted backslash", u"\\a.png", false},
      {"drive path", u"C:\\certs\\a.png", false},
      {"empty", u"", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(attachValidPath(row.path.c_str(), 0) != 0, row.valid);
    StorageAttributes attributes{9, 9, 9};
    EXPECT_EQ(storageAttrs(row.path.c_str(), &attributes) != 0, row.valid);
  }
  EXPECT_EQ(attachValidPath(nullptr, 0), 0);
  hostemu::set_attachment_store("");
  EXPECT_EQ(attachValidPath(u"a.png", 0), 0);
  hostemu::set_attachment_store((dir_.path() / "no-such-store").string());
  EXPECT_EQ(attachValidPath(u"a.png", 0), 0);
}

TEST_F(Attachments, AQueryLeavesTheLastErrorAlone) {
  hostemu::set_last_error(u"earlier");
  EXPECT_EQ(attachValidPath(u"../outside.png", 0), 0);
  EXPECT_EQ(hostemu::detail::last_error_text(), u"earlier");
}

TEST_F(Attachments, SizeAndDataAreTheFilesBytes) {
  StorageAttributes attributes{9, 9, 9};
  ASSERT_NE(storageAttrs(u"a.png", &attributes), 0);
  EXPECT_EQ(attributes.size, 8u);

  void* data = nullptr;
  uint64_t size = 0;
  ASSERT_NE(attachGetData(u"a.png", &data, &size), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), std::string("PNG\0data", 8));
  std::free(data);

  data = nullptr;
  ASSERT_NE(attachGetData(u"empty.bin", &data, &size), 0);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  std::free(data);

  data = nullptr;
  hostemu::fail_next("attachGetData");
  EXPECT_EQ(attachGetData(u"a.png", &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  ASSERT_NE(attachGetData(u"a.png", &data, &size), 0);
  std::free(data);
}

TEST_F(Attachments, DownloadCopiesTheStoredFileOverTheTarget) {
  const fs::path target = dir_.path() / "copy.p12";
  Write(target, "older and longer content");
  ASSERT_NE(sql_attachment_download(u"sub\\b.png", Wide(target).c_str()), 0);
  EXPECT_EQ(Contents(target), "bbb");

  struct Case {
    const char* name;
    const char16_t* source;
    const char* failing;
  };
  static const Case cases[] = {
      {"outside the store", u"../outside.png", nullptr},
      {"missing", u"none.png", nullptr},
      {"armed failure", u"a.png", "sql_attachment_download"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.failing != nullptr) hostemu::fail_next(row.failing);
    hostemu::clear_last_error();
    EXPECT_EQ(sql_attachment_download(row.source, Wide(target).c_str()), 0);
    EXPECT_FALSE(hostemu::detail::last_error_text().empty());
    EXPECT_EQ(Contents(target), "bbb");
  }
  EXPECT_EQ(sql_attachment_download(u"a.png", Wide(dir_.path() / "missing-dir" / "x").c_str()), 0);
}

TEST_F(Attachments, SetDataStoresUnderTheNamesLastComponent) {
  const std::string bytes("\x89PNG\r\n\0\x1a", 8);
  const std::u16string name = Wide(dir_.path() / "tmp" / "hostemu-1234.png");
  ASSERT_NE(sql_attachment_set_data(name.c_str(), bytes.data(), bytes.size(), 77, 1), 0);
  EXPECT_EQ(Contents(store_ / "hostemu-1234.png"), bytes);
  EXPECT_NE(attachValidPath(u"hostemu-1234.png", 0), 0);
  ASSERT_NE(sql_attachment_set_data(u"C:\\tmp\\win.png", "w", 1, 0, 1), 0);
  EXPECT_EQ(Contents(store_ / "win.png"), "w");

  struct Case {
    const char* name;
    const char16_t* attachment;
    const char* failing;
  };
  static const Case cases[] = {
      {"ends in a separator", u"dir/", nullptr},
      {"parent", u"x/..", nullptr},
      {"a folder in the store", u"sub", nullptr},
      {"empty", u"", nullptr},
      {"armed failure", u"armed.png", "sql_attachment_set_data"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.failing != nullptr) hostemu::fail_next(row.failing);
    hostemu::clear_last_error();
    EXPECT_EQ(sql_attachment_set_data(row.attachment, "zz", 2, 0, 1), 0);
    EXPECT_FALSE(hostemu::detail::last_error_text().empty());
  }
  EXPECT_EQ(Contents(dir_.path() / "outside.png"), "secret");
  EXPECT_FALSE(fs::exists(store_ / "armed.png"));

  hostemu::set_attachment_store("");
  EXPECT_EQ(sql_attachment_set_data(u"late.png", "z", 1, 0, 1), 0);
}

TEST_F(Attachments, AStoredNameIsNeverReplacedWithinAProcess) {
  // A fresh name keeps the extension last; a name without one gets the number at its end.
  const std::u16string repeated = Wide(dir_.path() / "x.png");
  for (const char* bytes : {"1", "2", "3"}) ASSERT_NE(sql_attachment_set_data(repeated.c_str(), bytes, 1, 0, 1), 0);
  for (const char* bytes : {"4", "5"}) ASSERT_NE(sql_attachment_set_data(u"plain", bytes, 1, 0, 1), 0);
  EXPECT_EQ(Contents(store_ / "x.png"), "1");
  EXPECT_EQ(Contents(store_ / "x-2.png"), "2");
  EXPECT_EQ(Contents(store_ / "x-3.png"), "3");
  EXPECT_EQ(Contents(store_ / "plain"), "4");
  EXPECT_EQ(Contents(store_ / "plain-2"), "5");
}

TEST(AttachmentExtensions, ProgramsAndScriptsAreRefused) {
  struct Case {
    const char16_t* extension;
    bool accepted;
  };
  static const Case cases[] = {
      {u".png", true},    {u".PNG", true},   {u".jpeg", true}, {u".pdf", true},  {u".tar.gz", true},
      {u".exe", false},   {u".EXE", false},  {u".Exe.", false}, {u".exe ", false}, {u".dll", false},
      {u".com", false},   {u".bat", false},  {u".cmd", false},  {u".ps1", false}, {u".vbs", false},
      {u".js", false},    {u".jar", false},  {u".msi", false},  {u".scr", false}, {u".sh", false},
      {u".hta", false},   {u".lnk", false},  {u"", false},      {u"png", false},  {u".", false},
      {u"./png", false},  {u".a\\b", false}, {u"..", false},    {u".tar.exe", false}, {u".png:x", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(hostemu::detail::to_utf8(row.extension));
    EXPECT_EQ(sql_check_ext(row.extension) != 0, row.accepted);
  }
  EXPECT_EQ(sql_check_ext(nullptr), 0);
}

}  // namespace
