// The attachment store tests' fixture: a store with a file, a folder and an empty file, and a
// file outside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hostemu.h"
#include "test_system.h"

namespace attachment_test {

namespace fs = std::filesystem;

inline std::u16string Wide(const fs::path& path) { return path.u16string(); }

inline void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

inline std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Attachments : public ::testing::Test {
 protected:
  void SetUp() override {
    hostemu::reset();
    ASSERT_FALSE(dir_.path().empty());
    store_ = dir_.path() / "store";
    fs::create_directories(store_ / "sub");
    Write(store_ / "a.png", std::string("PNG\0data", 8));
    Write(store_ / "sub" / "b.png", "bbb");
    Write(store_ / "empty.bin", "");
    Write(dir_.path() / "outside.png", "secret");
    hostemu::set_attachment_store(store_.string());
  }
  void TearDown() override {
    hostemu::set_attachment_store("");
    hostemu::reset();
  }

  testing_host::TempDirectory dir_;
  fs::path store_;
};

}  // namespace attachment_test
