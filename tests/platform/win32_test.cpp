// The Windows seam against the real system (under Wine in CI): processes started with the
// module's startup record, the host executable's path, copies, deletions, full paths, the
// regular-file open, the module handle. The helper child (win32_child.cpp) lies beside this
// program.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "test_util.h"

namespace {

using platform_test::read_file;
using platform_test::TempDir;
using platform_test::write_file;

namespace fs = std::filesystem;

// What the module fills: cb 104 (the record's size), dwFlags 0x40 (STARTF_FORCEONFEEDBACK).
const platform::StartupInfo kStartup{104, 0x40, nullptr};

std::u16string text(const fs::path& path) {
  const std::wstring wide = path.wstring();
  return std::u16string(wide.begin(), wide.end());
}

fs::path running_program() {
  char16_t buffer[2048];
  const uint32_t length = platform::executable_path(buffer, 2048);
  return fs::path(std::wstring(buffer, buffer + length));
}

std::u16string child_command(const std::u16string& tail) {
  return u"\"" + text(running_program().parent_path() / "platform_child.exe") + u"\" " + tail;
}

// Starts the helper child, failing the test when it cannot.
platform::ProcessInfo start(const std::u16string& tail, const platform::StartupInfo& startup = kStartup) {
  platform::ProcessInfo info;
  EXPECT_TRUE(platform::create_process(child_command(tail).c_str(), startup, &info))
      << "error " << GetLastError();
  return info;
}

uint32_t exit_code(void* process) {
  uint32_t code = 0xDEADBEEF;
  EXPECT_TRUE(platform::process_exit_code(process, &code));
  return code;
}

void close(const platform::ProcessInfo& info) {
  platform::close_handle(info.thread);
  platform::close_handle(info.process);
}

TEST(Win32Process, ExitCodesAreReadWhole) {
  // 259 is STILL_ACTIVE: read back as such, the runner cannot tell it from a running process.
  static const struct {
    const char* name;
    const char16_t* tail;
    uint32_t code;
  } kRows[] = {
      {"zero", u"exit 0", 0},
      {"small", u"exit 7", 7},
      {"STILL_ACTIVE", u"exit 259", platform::kStillActive},
      {"all 32 bits", u"exit 3221225477", 3221225477u},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const platform::ProcessInfo info = start(row.tail);
    ASSERT_NE(info.process, nullptr);
    EXPECT_NE(info.thread, nullptr);
    EXPECT_GT(info.id, 0u);
    platform::wait_process(info.process, platform::kInfinite);
    EXPECT_EQ(exit_code(info.process), row.code);
    close(info);
  }
}

TEST(Win32Process, StillRunningAtTheLimitIsStoppedWithTheGivenCode) {
  const platform::ProcessInfo info = start(u"sleep 30000");
  ASSERT_NE(info.process, nullptr);
  platform::wait_process(info.process, 200);
  EXPECT_EQ(exit_code(info.process), platform::kStillActive);
  EXPECT_TRUE(platform::terminate_process(info.process, 1));
  platform::wait_process(info.process, platform::kInfinite);
  EXPECT_EQ(exit_code(info.process), 1u);
  close(info);
}

TEST(Win32Process, BothStartsOfTheModuleGetItsStartupRecord) {
  // The first start names no desktop, the second the empty text.
  static const struct {
    const char* name;
    const char16_t* desktop;
  } kRows[] = {{"no desktop", nullptr}, {"empty desktop name", u""}};
  TempDir dir;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    const fs::path out = dir / "startup";
    const platform::StartupInfo startup{104, 0x40, row.desktop};
    const platform::ProcessInfo info = start(u"startup \"" + text(out) + u"\"", startup);
    ASSERT_NE(info.process, nullptr);
    platform::wait_process(info.process, platform::kInfinite);
    EXPECT_EQ(exit_code(info.process), 0u);
    close(info);
    EXPECT_EQ(read_file(out), "flags=0x40");
  }
}

TEST(Win32Process, AMissingProgramIsNotStartedAndKeepsItsError) {
  TempDir dir;
  const std::u16string command = u"\"" + text(dir / "missing.exe") + u"\" -x";
  int junk = 0;
  platform::ProcessInfo info{&junk, &junk, 77};
  SetLastError(0);
  EXPECT_FALSE(platform::create_process(command.c_str(), kStartup, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(info.process, &junk);
  EXPECT_EQ(info.thread, &junk);
  EXPECT_EQ(info.id, 77u);
}

TEST(Win32Files, ExecutablePathIsADrivePathThatMustFitWithItsNul) {
  char16_t buffer[2048];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  const uint32_t length = platform::executable_path(buffer, 2048);
  ASSERT_GT(length, 3u);
  const std::u16string path(buffer, length);
  EXPECT_EQ(buffer[length], u'\0');
  EXPECT_EQ(path.substr(1, 2), u":\\");
  EXPECT_EQ(path.find(u'/'), std::u16string::npos);
  EXPECT_EQ(path.substr(path.rfind(u'\\') + 1), u"platform_tests.exe");

  // The system fills a buffer that is one short to the brim, without a NUL: that does not fit.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(platform::executable_path(buffer, length), 0u);
  EXPECT_EQ(buffer[length], u'#');
  EXPECT_EQ(platform::executable_path(buffer, length + 1), length);
  EXPECT_EQ(std::u16string(buffer), path);
}

bool copy_path(const fs::path& from, const fs::path& to) {
  return platform::copy_file(text(from).c_str(), text(to).c_str());
}

TEST(Win32Files, CopyOverwritesAndAFailureKeepsItsError) {
  TempDir dir;
  const std::string data(100000, '\x7f');
  write_file(dir / "source", data);
  write_file(dir / "target", "older and longer than nothing");
  EXPECT_TRUE(copy_path(dir / "source", dir / "target"));
  EXPECT_EQ(read_file(dir / "target"), data);
  EXPECT_TRUE(copy_path(dir / "source", dir / "new"));
  EXPECT_EQ(read_file(dir / "new"), data);

  SetLastError(0);
  EXPECT_FALSE(copy_path(dir / "missing", dir / "target"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(read_file(dir / "target"), data);
}

TEST(Win32Files, DeleteMirrorsWunlink) {
  TempDir dir;
  write_file(dir / "file", "x");
  EXPECT_EQ(platform::delete_file(text(dir / "file").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir / "file"));
  errno = 0;
  EXPECT_EQ(platform::delete_file(text(dir / "file").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Win32Files, FullPathResolvesAgainstTheWorkingDirectory) {
  TempDir dir;
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  const std::u16string cwd = text(fs::current_path());
  EXPECT_EQ(cwd.substr(1, 2), u":\\");

  static const struct {
    const char* name;
    const char16_t* path;
    const char16_t* tail;  // after the working directory; null: `absolute` is the whole result
    const char16_t* absolute;
  } kRows[] = {
      {"dot", u".\\out\\x.pdf", u"\\out\\x.pdf", nullptr},
      {"forward slashes", u"./out/x.pdf", u"\\out\\x.pdf", nullptr},
      {"dots inside", u"a\\.\\b\\..\\c", u"\\a\\c", nullptr},
      {"drive path", u"C:\\x\\..\\y\\z.pdf", nullptr, u"C:\\y\\z.pdf"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    char16_t buffer[1024];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(platform::full_path(buffer, row.path, 1024), buffer);
    EXPECT_EQ(std::u16string(buffer), row.tail != nullptr ? cwd + row.tail : std::u16string(row.absolute));
  }

  // Bounded by the capacity: the NUL must fit too.
  const std::u16string expected = cwd + u"\\x";
  std::u16string buffer(expected.size() + 2, u'#');
  EXPECT_EQ(platform::full_path(buffer.data(), u".\\x", expected.size()), nullptr);
  EXPECT_EQ(platform::full_path(buffer.data(), u".\\x", expected.size() + 1), buffer.data());
  EXPECT_EQ(buffer.substr(0, expected.size() + 1), expected + u'\0');
  EXPECT_EQ(buffer[expected.size() + 1], u'#');
  fs::current_path(saved);
}

TEST(Win32Files, NativePathIsTheWideText) {
  EXPECT_EQ(platform::native_path(u"C:\\d\u00e9j\u00e0\\a.pdf").wstring(), L"C:\\d\u00e9j\u00e0\\a.pdf");
  EXPECT_TRUE(platform::native_path(nullptr).empty());
  EXPECT_EQ(platform::kPathSeparator, u'\\');
}

TEST(Win32Files, OpenRegularFileDeniesNothingAndRefusesWhatIsNotOnDisk) {
  TempDir dir;
  write_file(dir / "file", "0123456789");
  fs::create_directory(dir / "folder");

  static const struct {
    const char* name;
    std::u16string path;
    bool opens;
  } kRows[] = {
      {"regular file", text(dir / "file"), true},
      {"missing", text(dir / "missing"), false},
      {"directory", text(dir / "folder"), false},
      {"null device", u"NUL", false},
      {"null device by its full name", u"\\\\.\\NUL", false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    uint64_t size = 12345;
    const platform::InputFile file = platform::open_regular_file(row.path.c_str(), &size);
    EXPECT_EQ(file != nullptr, row.opens);
    EXPECT_EQ(size, row.opens ? 10u : 12345u);
  }

  // A writer that shares reading and writing keeps the file open for writing: an open that
  // denied writers would fail.
  const HANDLE writer = CreateFileW(dir.path().wstring().append(L"\\file").c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  uint64_t size = 0;
  const platform::InputFile file = platform::open_regular_file(text(dir / "file").c_str(), &size);
  EXPECT_NE(file, nullptr);
  char bytes[16] = {};
  if (file) {
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file.get()), 10u);
  }
  EXPECT_EQ(std::string(bytes), "0123456789");
  CloseHandle(writer);
}

int local_function() { return 1; }
const int kLocalData = 5;

TEST(Win32System, ModuleHandleIsTheModuleOfTheAddress) {
  void* code = nullptr;
  void* data = nullptr;
  ASSERT_NE(platform::module_handle_from_address(reinterpret_cast<const void*>(&local_function), &code), 0);
  ASSERT_NE(platform::module_handle_from_address(&kLocalData, &data), 0);
  EXPECT_EQ(code, static_cast<void*>(GetModuleHandleW(nullptr)));
  EXPECT_EQ(data, code);

  // A function of kernel32 lives in kernel32.
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  const FARPROC tick = GetProcAddress(kernel32, "GetTickCount");
  void* other = nullptr;
  ASSERT_NE(platform::module_handle_from_address(reinterpret_cast<const void*>(tick), &other), 0);
  EXPECT_EQ(other, static_cast<void*>(kernel32));

  int junk = 0;
  void* module = &junk;
  EXPECT_EQ(platform::module_handle_from_address(reinterpret_cast<const void*>(16), &module), 0);
  EXPECT_EQ(module, &junk);
}

TEST(Win32System, TickCountAndDebugger) {
  const uint32_t before = platform::tick_count();
  Sleep(60);
  // GetTickCount moves in steps of up to 16 ms on Windows.
  EXPECT_GE(static_cast<uint32_t>(platform::tick_count() - before), 40u);
  EXPECT_EQ(platform::debugger_present(), 0);
}

}  // namespace
