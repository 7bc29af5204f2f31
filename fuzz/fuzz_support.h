// Shared pieces of the fuzz targets: a private scratch directory and the byte-to-text mappings.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A fresh directory under the system's temporary directory, removed again at exit. Everything a
// target or the code under test may write lands inside it.
inline const std::filesystem::path& ScratchDirectory() {
  // Never destroyed, so that the exit handler still finds it.
  static const std::filesystem::path* directory = nullptr;
  if (directory == nullptr) {
    std::string pattern = (std::filesystem::temp_directory_path() / "brevasol-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    directory = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*directory, ignored);
    });
  }
  return *directory;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// For a target that changes its working directory: libFuzzer reads and writes the paths of its
// arguments later, so relative ones are made absolute now, and the crash files, by default
// written to the working directory, go to the starting one. Called from LLVMFuzzerInitialize,
// which runs before libFuzzer parses the arguments.
inline void MakePathArgumentsAbsolute(int* argc, char*** argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  const std::filesystem::path start = std::filesystem::current_path();
  const auto absolute = [&start](std::string_view path) {
    return path.empty() || path.front() == '/' ? std::string(path) : (start / path).string();
  };
  bool has_artifact_prefix = false;
  for (int i = 0; i < *argc; ++i) {
    std::string_view argument((*argv)[i]);
    if (i == 0) {
      texts.emplace_back(argument);
      continue;
    }
    if (argument.empty() || argument.front() != '-') {
      texts.push_back(absolute(argument));  // a corpus directory or an input file
      continue;
    }
    std::string text(argument);
    for (std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file="}) {
      if (argument.starts_with(flag)) {
        text = std::string(flag) + absolute(argument.substr(flag.size()));
        if (flag == "-artifact_prefix=") has_artifact_prefix = true;
      }
    }
    texts.push_back(text);
  }
  if (!has_artifact_prefix) texts.push_back("-artifact_prefix=" + start.string() + "/");
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = pointers.data();
}

// The bytes as UTF-16LE code units, any value (unpaired surrogates too); an odd last byte is
// dropped.
inline std::u16string Utf16Units(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return text;
}

// Each byte as one code unit (U+0000 to U+00FF), so that mutations of ASCII text stay text.
inline std::u16string Latin1Units(const uint8_t* data, size_t size) { return std::u16string(data, data + size); }

// A C text ends at its first NUL.
inline std::u16string UpToNul(std::u16string text) {
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

}  // namespace fuzz
