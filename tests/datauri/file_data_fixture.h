// The file data tests' stand-in host: a test directory with an attachment store, the size limit's
// configuration integer, and a check of the reader's one journal entry.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host_fixture.h"
#include "hostemu.h"
#include "store_fixture.h"

namespace file_data_test {

using testing_host::Narrow;
using testing_host::WriteFile;

inline constexpr int32_t kLimitConfig = 264;
inline constexpr int64_t kDefaultLimit = 367001600;

// Every byte value, repeated: NUL bytes, line ends and bytes above 0x7F must come back unchanged.
inline std::string Content(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 13) % 256);
  return bytes;
}

class FileDataTest : public testing_host::StoreTest {
 protected:
  // A stored attachment; `name` uses '\' as the host's paths do.
  void Stored(const std::string& name, const std::string& bytes) {
    std::string relative = name;
    for (char& c : relative) c = c == '\\' ? '/' : c;
    WriteFile(store_ / relative, bytes);
  }

  // The journal holds exactly one entry, of GetFileData, with this level and text.
  static void ExpectOnlyEntry(int32_t level, const std::u16string& text) {
    const auto& journal = hostemu::journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].level, level);
    EXPECT_EQ(journal[0].unit, u"datauri\\datauri");
    EXPECT_EQ(journal[0].function, u"GetFileData");
    EXPECT_EQ(Narrow(journal[0].text), Narrow(text));
  }

};

}  // namespace file_data_test
