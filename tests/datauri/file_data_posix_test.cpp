// The file data reader on what only POSIX systems have: a file lease that holds the host's open
// while the attachment grows, devices and FIFOs that are no regular files.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "datauri/datauri.h"
#include "file_data_fixture.h"
#include "hostemu.h"

namespace {

using file_data_test::FileDataTest;
using file_data_test::kLimitConfig;
namespace fs = std::filesystem;
using testing_host::Wide;

// attachGetData reports its own count, which is what GetFileData judges. The attachment grows
// between storageAttrs and attachGetData: a write lease holds the host's open of the file until
// this test has appended to it.
TEST_F(FileDataTest, AttachmentThatGrowsPastTheLimitWhenFetchedIsTooBig) {
  hostemu::set_config_int(kLimitConfig, 4);
  Stored("img\\grow.png", "abcd");
  const fs::path file = store_ / "img" / "grow.png";

  const int fd = open(file.c_str(), O_RDWR | O_APPEND);
  ASSERT_GE(fd, 0);
  // The lease's signal goes to the grower thread alone, which blocks it and waits for it.
  std::promise<int> leased;
  bool grown = false;
  std::thread grower([&] {
    sigset_t lease_signal;
    sigemptyset(&lease_signal);
    sigaddset(&lease_signal, SIGIO);
    pthread_sigmask(SIG_BLOCK, &lease_signal, nullptr);
    const f_owner_ex owner{F_OWNER_TID, gettid()};
    if (fcntl(fd, F_SETOWN_EX, &owner) != 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
      leased.set_value(errno);
      return;
    }
    leased.set_value(0);
    const timespec wait{30, 0};
    if (sigtimedwait(&lease_signal, nullptr, &wait) == SIGIO) grown = write(fd, "efgh", 4) == 4;
    fcntl(fd, F_SETLEASE, F_UNLCK);
  });
  const int lease_error = leased.get_future().get();
  if (lease_error != 0) {
    grower.join();
    close(fd);
    GTEST_SKIP() << "no file leases here: " << std::strerror(lease_error);
  }

  std::string bytes;
  const bool read = GetFileData(u"img\\grow.png", bytes);
  grower.join();
  close(fd);

  ASSERT_TRUE(grown);
  EXPECT_FALSE(read);
  ExpectOnlyEntry(5, u"file is too big: img\\grow.png (size - 8 > maxSize - 4)");
}

TEST_F(FileDataTest, DevicesAreNoFiles) {
  for (const char16_t* path : {u"/dev/zero", u"/dev/null"}) {
    SCOPED_TRACE(testing_host::Narrow(path));
    hostemu::clear_journal();
    std::string bytes;
    EXPECT_FALSE(GetFileData(path, bytes));
    ExpectOnlyEntry(1, u"File does not exist or cannot be read: " + std::u16string(path));
  }
}

TEST_F(FileDataTest, FifoIsRefusedWithoutWaitingForAWriter) {
  const fs::path fifo = dir_.path() / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::u16string path = Wide(fifo.string());
  bool read = true;
  std::string bytes;
  std::future<void> done = std::async(std::launch::async, [&] { read = GetFileData(path.c_str(), bytes); });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "GetFileData waits for a writer";
    // A writer lets it go, so that the test can end.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    done.wait();
  }
  EXPECT_FALSE(read);
  ExpectOnlyEntry(1, u"File does not exist or cannot be read: " + path);
}

}  // namespace
