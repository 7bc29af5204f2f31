// On POSIX '/' is the native separator: PDFSlashesToBackslashes leaves names as they are (the
// Windows build turns '/' into '\', windows_paths_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "winpdf/winpdf.h"

namespace {

TEST(SlashesTest, OnThisPlatformNamesPassUnchanged) {
  char16_t path[] = u"/tmp/dir\\x/a.htm";
  PDFSlashesToBackslashes(path);
  EXPECT_EQ(std::u16string(path), u"/tmp/dir\\x/a.htm");
}

}  // namespace
