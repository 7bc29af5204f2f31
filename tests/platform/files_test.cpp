// Files and paths on a real file system, in a fresh temporary directory per test.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "platform/platform.h"
#include "test_util.h"

namespace {

using platform_test::read_file;
using platform_test::TempDir;
using platform_test::wide;
using platform_test::write_file;

// Checks the platform layer against a real file system: copying, opening and deleting files,
// resolving paths, finding the running program and replacing system calls. Failure tests compare
// errno as well as the result, and look at the caller's files afterwards. Cases that could block
// or run on without end are fenced in by a time limit with a FIFO visitor and by a cap on file
// size. The working directory, signal actions, file size limit and call table belong to the whole
// process, so a test that changes one puts it back.
bool copy_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  return platform::copy_file(wide(from.string()).c_str(), wide(to.string()).c_str());
}

mode_t mode_of(const std::filesystem::path& path) {
  // Zeroed so that a failed stat gives mode 0 besides the reported failure, not a random value.
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  // Drops the file type bits and keeps the permission, set-id and sticky bits, so the result
  // compares directly with 0640.
  return st.st_mode & 07777;
}

TEST(CopyFile, CopiesOverAnExistingFile) {
  TempDir dir;
  // Longer than one copy chunk, not a multiple of it, and shorter than the old target.
  std::string data(3 * 64 * 1024 + 7, '\0');
  // i * 7 alone repeats every 256 bytes and would make all 64 KiB chunks alike. Adding i / 251
  // shifts the byte 65536 places on by 5 or 6 (261 or 262 modulo 256), so a chunk written twice or
  // in the wrong place shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  write_file(dir / "source", data);
  // The 1000 extra bytes would remain as a tail of x if the copy did not shorten the old target.
  write_file(dir / "target", std::string(data.size() + 1000, 'x'));
  // Set with chmod because a mode given at creation would pass through the umask; the copy must
  // keep it.
  ASSERT_EQ(chmod((dir / "target").c_str(), 0640), 0);

  EXPECT_TRUE(copy_path(dir / "source", dir / "target"));
  EXPECT_EQ(read_file(dir / "target"), data);
  EXPECT_EQ(mode_of(dir / "target"), 0640u);

  // A new target is readable by its owner alone.
  EXPECT_TRUE(copy_path(dir / "source", dir / "new"));
  EXPECT_EQ(read_file(dir / "new"), data);
  EXPECT_EQ(mode_of(dir / "new"), 0600u);

  write_file(dir / "empty", "");
  // With nothing to write, the old content must still go.
  EXPECT_TRUE(copy_path(dir / "empty", dir / "target"));
  EXPECT_EQ(read_file(dir / "target"), "");
}

// A copy that must fail with `error`, between names in the test directory.
struct CopyFailure {
  const char* name;
  // Both names are joined to the test directory; an absolute one such as /dev/zero replaces the
  // directory, as std::filesystem::path defines it.
  const char* from;
  const char* to;
  int error;
};

TEST(CopyFile, FailureKeepsTheSystemErrorAndTheCallersFiles) {
  TempDir dir;
  write_file(dir / "source", "certificate");
  write_file(dir / "target", "kept");
  std::filesystem::create_directory(dir / "folder");

  // The order inside the copy matters in two rows: a missing source must be noticed before the
  // target is emptied, and copying a file onto itself must be refused before truncation destroys
  // the only data.
  static const CopyFailure kRows[] = {
      {"missing source", "missing", "target", ENOENT},
      {"target in a missing folder", "source", "no/such/target", ENOENT},
      {"directory as source", "folder", "target", EISDIR},
      {"directory as target", "source", "folder", EISDIR},
      {"onto itself", "source", "source", EINVAL},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    // Cleared so that the error of the previous row cannot pass for this one's.
    errno = 0;
    EXPECT_FALSE(copy_path(dir / row.from, dir / row.to));
    EXPECT_EQ(errno, row.error);
    EXPECT_EQ(read_file(dir / "source"), "certificate");
    EXPECT_EQ(read_file(dir / "target"), "kept");
  }
}

// Files of this process end at `bytes` while the object lives: a write beyond fails with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    rlimit small = saved_;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
    small.rlim_cur = bytes;
    // By default SIGXFSZ ends the process. Once it is ignored, the write returns EFBIG, which the
    // tests can check.
    signal(SIGXFSZ, SIG_IGN);
    set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal does, so no write in between can meet the small limit
    // with the default action.
    if (set_) setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }
  // A copy would restore the limit a second time, perhaps while another object still relies on it.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // The constructor cannot report failure, so a test has to ask here before it relies on the
  // limit.
  bool set() const { return set_; }

 private:
  rlimit saved_{};
  bool set_ = false;
};

// Runs `call` on a thread of its own. Should it still wait after 10 s (an open of `fifo` that
// blocks), a visitor at the other end of the FIFO lets it go, so the test ends and reports it.
template <class Fn>
bool ends_without_waiting(Fn call, const std::filesystem::path& fifo) {
  // launch::async forces a thread of its own; a deferred call would not start until it is waited
  // for and would then block this thread.
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  // Opened for both directions, a FIFO on Linux does not wait for a partner and serves as one for
  // a blocked reader or writer alike. Closing it then gives a reader end of file and a writer
  // EPIPE.
  const int visitor = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (visitor >= 0) close(visitor);
  // Needed before returning, because the call refers to local variables of the test.
  done.wait();
  return false;
}

TEST(CopyFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
  TempDir dir;
  write_file(dir / "source", "certificate");
  write_file(dir / "target", "kept");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Should /dev/zero be copied after all, the copy ends at 1 MiB instead of filling the disk.
  const FileSizeLimit limit(1024 * 1024);
  // Stops here if the cap is not in force, since the device row could then write without end.
  ASSERT_TRUE(limit.set());
  // A copy let go into a FIFO that nobody reads gets EPIPE instead of ending the test.
  signal(SIGPIPE, SIG_IGN);

  // ENXIO is what a non-blocking open for writing gives on a FIFO without a reader; the two
  // unsuitable sources are reported as EINVAL.
  static const CopyFailure kRows[] = {
      {"FIFO without a writer", "fifo", "target", EINVAL},
      {"endless device", "/dev/zero", "new", EINVAL},
      {"FIFO without a reader as target", "source", "fifo", ENXIO},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    // Starts as true, so a call that never stores its result counts as a failure.
    bool copied = true;
    int error = 0;
    EXPECT_TRUE(ends_without_waiting(
        [&] {
          // errno belongs to the thread, so it is cleared and read inside the call and carried out
          // in a variable.
          errno = 0;
          copied = copy_path(dir / row.from, dir / row.to);
          error = errno;
        },
        dir / "fifo"));
    EXPECT_FALSE(copied);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(read_file(dir / "target"), "kept");
    // A refused source must not leave a new, empty target behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  }
  signal(SIGPIPE, SIG_DFL);
}

TEST(OpenRegularFile, GivesTheFileAndItsSizeAndRefusesEverythingElse) {
  TempDir dir;
  write_file(dir / "file", "0123456789");
  write_file(dir / "empty", "");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  // /dev/null reads like an empty file, so content cannot tell them apart; the kind of file has to
  // decide, and the empty regular file still opens.
  static const struct {
    const char* name;
    const char* path;
    bool opens;
    uint64_t size;
  } kRows[] = {
      {"regular file", "file", true, 10},
      {"empty file", "empty", true, 0},
      {"missing", "missing", false, 0},
      {"directory", "folder", false, 0},
      {"FIFO without a writer", "fifo", false, 0},
      {"endless device", "/dev/zero", false, 0},
      {"device reading empty", "/dev/null", false, 0},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    // An arbitrary mark: a refused path must leave the caller's size as it was.
    uint64_t size = 12345;
    bool opened = false;
    std::string content;
    EXPECT_TRUE(ends_without_waiting(
        [&] {
          const platform::InputFile file = platform::open_regular_file(wide((dir / row.path).string()).c_str(), &size);
          opened = file != nullptr;
          if (!opened) return;
          char buffer[64];
          // At most 64 bytes are read, enough for the longest row of 10. Reading through the
          // handle shows that it stands at the start of the file.
          content.assign(buffer, std::fread(buffer, 1, sizeof buffer, file.get()));
        },
        dir / "fifo"));
    EXPECT_EQ(opened, row.opens);
    EXPECT_EQ(size, row.opens ? row.size : 12345u);
    if (row.opens) {
      EXPECT_EQ(content, read_file(dir / row.path));
    }
  }
  uint64_t size = 0;
  EXPECT_EQ(platform::open_regular_file(nullptr, &size), nullptr);
}

TEST(CopyFile, WriteFailureKeepsItsErrorThroughTheCleanup) {
  TempDir dir;
  write_file(dir / "source", std::string(256 * 1024, 'c'));

  // An existing target that cannot take the data: the error is the write's, the target stays.
  EXPECT_FALSE(copy_path(dir / "source", "/dev/full"));
  EXPECT_EQ(errno, ENOSPC);

  // A target made by the copy is removed again when the copy fails half-way.
  bool copied = true;
  int error = 0;
  {
    // 256 KiB against a limit of 100 KiB: the copy writes part of the data before EFBIG stops it,
    // so there is a partial target to remove.
    const FileSizeLimit limit(100 * 1024);
    ASSERT_TRUE(limit.set());
    errno = 0;
    copied = copy_path(dir / "source", dir / "new");
    // Saved before the limit's destructor makes system calls that could change errno.
    error = errno;
  }
  EXPECT_FALSE(copied);
  EXPECT_EQ(error, EFBIG);
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST(DeleteFile, MirrorsUnlink) {
  TempDir dir;
  write_file(dir / "file", "x");
  EXPECT_EQ(platform::delete_file(wide((dir / "file").string()).c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "file"));
  errno = 0;
  EXPECT_EQ(platform::delete_file(wide((dir / "file").string()).c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(FullPath, ResolvesAgainstTheWorkingDirectoryByTextAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir / "work" / "deep");
  // "up/.." is the working directory by the text, but work/ if the link were followed.
  std::filesystem::create_directory_symlink(dir / "work" / "deep", dir / "up");
  // The working directory is shared by the whole process and is put back at the end, before the
  // temporary directory goes away.
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Read back instead of taken from dir, because the system may report another spelling if the
  // temporary path leads through a link.
  const std::string cwd = std::filesystem::current_path().string();
  const std::string parent = std::filesystem::path(cwd).parent_path().string();

  static const struct {
    const char* name;
    const char* path;
    std::string expected;
  } rows[] = {
      {"dot", "./x", cwd + "/x"},
      {"dot dot", "../x", parent + "/x"},
      {"dots inside", "a/./b/../c", cwd + "/a/c"},
      {"repeated separators", "a//b///c", cwd + "/a/b/c"},
      {"absolute", "/tmp/../usr/./lib", "/usr/lib"},
      {"trailing dot dot", "a/b/..", cwd + "/a"},
      {"trailing separator kept", "a/b/", cwd + "/a/b/"},
      {"above the root", "/../../x", "/x"},
      {"empty", "", cwd},
      {"link not followed", "up/../x", cwd + "/x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    char16_t buffer[1024];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    const std::u16string input = wide(row.path);
    EXPECT_EQ(platform::full_path(buffer, input.c_str(), 1024), buffer);
    EXPECT_EQ(std::u16string(buffer), wide(row.expected));
  }

  // Bounded by the capacity: the NUL must fit too.
  const std::u16string expected = wide(cwd + "/x");
  // Room for the text, its NUL and one marker behind them.
  std::u16string buffer(expected.size() + 2, u'#');
  // The capacity equals the text length, so the NUL has no place: the result is null and the
  // element past the capacity stays untouched. One element more is enough.
  EXPECT_EQ(platform::full_path(buffer.data(), u"./x", expected.size()), nullptr);
  EXPECT_EQ(buffer[expected.size()], u'#');
  EXPECT_EQ(platform::full_path(buffer.data(), u"./x", expected.size() + 1), buffer.data());
  // Compares size + 1 characters, so the NUL is checked together with the text.
  EXPECT_EQ(buffer.substr(0, expected.size() + 1), expected + u'\0');
  EXPECT_EQ(buffer[expected.size() + 1], u'#');

  std::filesystem::current_path(saved);
}

TEST(NativePath, IsUtf8) {
  EXPECT_EQ(platform::native_path(u"/tmp/\u00e9t\u00e9.pdf").string(), "/tmp/\xC3\xA9t\xC3\xA9.pdf");
  EXPECT_EQ(platform::native_path(nullptr).string(), "");
}

TEST(ExecutablePath, IsTheRunningProgram) {
  const std::u16string expected = wide(std::filesystem::read_symlink("/proc/self/exe").string());
  char16_t buffer[2048];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  const uint32_t length = platform::executable_path(buffer, 2048);
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);

  const auto exact = static_cast<uint32_t>(expected.size());
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Too small by just the terminator: the result is 0 and not a shortened path, and index exact
  // lies outside the given capacity.
  EXPECT_EQ(platform::executable_path(buffer, exact), 0u);
  EXPECT_EQ(buffer[exact], u'#');
  EXPECT_EQ(platform::executable_path(buffer, exact + 1), exact);
  EXPECT_EQ(buffer[exact], u'\0');
}

uint32_t no_path(char16_t*, uint32_t) { return 0; }
// EIO here and ENOMEM below are errors the real calls would not be expected to give in this test,
// so seeing them shows that the replacement ran.
bool failing_copy(const char16_t*, const char16_t*) {
  errno = EIO;
  return false;
}
bool failing_start(const char16_t*, const platform::StartupInfo&, platform::ProcessInfo*) {
  errno = ENOMEM;
  return false;
}

TEST(SystemCalls, PublicCallsGoThroughTheTableUntilRestored) {
  TempDir dir;
  write_file(dir / "source", "data");
  char16_t buffer[2048];
  platform::ProcessInfo info;
  {
    // Each object replaces one entry of the table for as long as it lives; the closing brace
    // brings the real calls back.
    platform::SystemCallOverride path(&platform::SystemCalls::executable_path, &no_path);
    platform::SystemCallOverride copier(&platform::SystemCalls::copy_file, &failing_copy);
    platform::SystemCallOverride starter(&platform::SystemCalls::create_process, &failing_start);
    EXPECT_EQ(platform::executable_path(buffer, 2048), 0u);
    EXPECT_FALSE(copy_path(dir / "source", dir / "target"));
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(platform::create_process(u"/bin/sh -c exit", {}, &info));
    EXPECT_EQ(errno, ENOMEM);
  }
  EXPECT_GT(platform::executable_path(buffer, 2048), 0u);
  EXPECT_TRUE(copy_path(dir / "source", dir / "target"));
  // An assertion, because after a failed start info would hold no process to wait for.
  ASSERT_TRUE(platform::create_process(u"/bin/sh -c exit", {}, &info));
  // The wait comes before the close, since it needs the handle, and lets the child end within the
  // test.
  platform::wait_process(info.process, platform::kInfinite);
  platform::close_handle(info.process);
}

}  // namespace
