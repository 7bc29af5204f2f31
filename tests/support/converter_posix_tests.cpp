// The converter cases that hold on Linux alone: POSIX modes, FIFOs and devices, process groups,
// and EC keys (Wine's crypt32 opens RSA keys alone). Fixtures in converter_test_support.h.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter_test_support.h"
#include "test_converter.h"

namespace {

using namespace convtest;

TEST_F(StandIn, MessageFileIsOwnerOnly) {
  expect_ok(ask({"-cert", certificate().string(), "-cert-password", kCertPassword, "-check-only"}));
  struct stat info {};
  ASSERT_EQ(::stat(message_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(StandIn, EcCertificate) {
  expect_ok(ask({"-cert", certificate_file("ec.p12").string(), "-cert-password", kCertPassword,
                 "-check-only"}));
}

TEST_F(StandIn, FilesThatAreNoRegularFiles) {
  // A FIFO without a writer would block the open, /dev/zero never ends: both are refused at
  // once, as argument file and as certificate.
  const fs::path fifo = dir_.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& file : {fs::path("/dev/zero"), fifo}) {
    SCOPED_TRACE(file.string());
    expect_refused_file(ask_file(file),
                        "the argument file " + file.string() + " is not a regular file");
    expect_error(ask({"-cert", file.string(), "-cert-password", kCertPassword, "-check-only"}),
                 "the certificate file " + file.string() + " is not a PKCS#12 file", {});
  }
}

TEST_F(TestConverter, SleeperStaysInTheConvertersProcessGroup) {
  testconv::set_script({"spawn-sleeper 120000; ok"});
  write_file(argument_file(), lines_of({"-msg-file", message_file().string()}));
  std::error_code ignored;
  fs::remove(message_file(), ignored);
  Exit exit = run({test_converter_path(), "-cfg", argument_file().string()}, dir_.path(), true);
  EXPECT_EQ(exit.code, 0);
  std::vector<testconv::Start> starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(starts[0].sleeper_pids.size(), 1u);
  pid_t sleeper = static_cast<pid_t>(starts[0].sleeper_pids[0]);
  // The converter led its own group; its sleeper outlives it there until the group is stopped.
  EXPECT_EQ(::getpgid(sleeper), exit.pid);
  EXPECT_EQ(::kill(-static_cast<pid_t>(exit.pid), SIGKILL), 0);
}

}  // namespace
