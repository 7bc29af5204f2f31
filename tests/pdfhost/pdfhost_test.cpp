// pdfhost as the ERP host would run it, many at once on one database file: every run's verdict
// and REPORTER update must hold, and its output must tell a failed statement from a missing row.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "certificate.h"
#include "host_fixture.h"
#include "hostemu.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Started {
  pid_t pid = -1;
  fs::path output;  // standard output and error
};

// Starts pdfhost on `database` for `user`, without a shell, its output into a file.
Started Start(const fs::path& dir, const fs::path& database, int64_t user, const fs::path& key_file) {
  Started run;
  run.output = dir / ("pdfhost-" + std::to_string(user) + ".out");
  const std::vector<std::string> argv = {PDFHOST_PATH,     "--database", database.string(),      "--user",
                                         std::to_string(user), "--cipher-key-file", key_file.string(), "--unset-env",
                                         "RENDOXSERVERURL"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawn(&run.pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << "cannot start " << PDFHOST_PATH;
  if (rc != 0) run.pid = -1;
  return run;
}

// The exit code (-1 when it did not exit normally) and the output.
std::pair<int, std::string> Finish(const Started& run) {
  int status = 0;
  if (run.pid < 0) return {-1, ""};
  while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ifstream in(run.output, std::ios::binary);
  std::string output(std::istreambuf_iterator<char>(in), {});
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class Pdfhost : public testing_host::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_FALSE(dir_.path().empty());
    database_ = dir_.path() / "compcert.sqlite";
    key_file_ = dir_.path() / "cipher.key";
    std::ofstream(key_file_) << testing_host::kCipherKey << "\n";
    std::string error;
    ASSERT_TRUE(hostemu::open_database(database_.string(), &error)) << error;
  }
  // A line-2 row for the COMSIGN service with its password still plain: a passing check writes
  // twice, the encrypted password and REPORTER.
  static hostemu::CompcertRow ComsignRow(int64_t user) {
    hostemu::CompcertRow row;
    row.owner = user;
    row.kline = 2;
    row.extfilename = u"user" + testing_host::Wide(std::to_string(user));
    row.password = u"secret";
    row.testcert = u"Y";
    row.wsaddress = u"https://sign.example/service";
    row.wsaddress1 = u"https://pdf.example/service";
    row.cash = 2;
    return row;
  }

  std::pair<int, std::string> RunOne(int64_t user) {
    EXPECT_TRUE(hostemu::open_database(":memory:"));  // the file is pdfhost's alone while it runs
    return Finish(Start(dir_.path(), database_, user, key_file_));
  }

  testing_host::TempDirectory dir_;
  fs::path database_;
  fs::path key_file_;
};

TEST_F(Pdfhost, ParallelRunsOnOneDatabaseAllPassAndKeepEveryUpdate) {
  // Each run opens the file, reads its row, writes the encrypted password and REPORTER: many at
  // once wait for each other's locks instead of failing.
  constexpr int64_t kRuns = 48;
  constexpr int64_t kFirstUser = 100;
  for (int64_t user = kFirstUser; user < kFirstUser + kRuns; ++user) {
    std::string error;
    ASSERT_TRUE(hostemu::insert_compcert(ComsignRow(user), &error)) << error;
  }
  ASSERT_TRUE(hostemu::open_database(":memory:"));
  std::vector<Started> runs;
  for (int64_t user = kFirstUser; user < kFirstUser + kRuns; ++user) {
    runs.push_back(Start(dir_.path(), database_, user, key_file_));
  }
  for (size_t k = 0; k < runs.size(); ++k) {
    const auto [code, output] = Finish(runs[k]);
    SCOPED_TRACE("user " + std::to_string(kFirstUser + static_cast<int64_t>(k)) + ":\n" + output);
    EXPECT_EQ(code, 0);
    EXPECT_NE(output.find("readiness check: passed\n"), std::string::npos);
    EXPECT_NE(output.find("line 2: 1\n"), std::string::npos);
  }

  std::string error;
  ASSERT_TRUE(hostemu::open_database(database_.string(), &error)) << error;
  for (int64_t user = kFirstUser; user < kFirstUser + kRuns; ++user) {
    SCOPED_TRACE("user " + std::to_string(user));
    const auto row = hostemu::read_compcert(user, 2, -1, &error);
    ASSERT_TRUE(row.has_value()) << error;
    EXPECT_EQ(row->reporter, 1);
    EXPECT_EQ(row->cash, 1);  // the password was encrypted and written back
  }
}

TEST_F(Pdfhost, OutputTellsAFailedStatementFromAMissingRow) {
  struct Case {
    const char* name;
    std::function<void()> setup;  // on the open database file
    int code;
    std::vector<std::string> lines;  // each one appears in the output
  };
  const Case cases[] = {
      {"a passing check", [] { ASSERT_TRUE(hostemu::insert_compcert(ComsignRow(testing_host::kUser))); }, 0,
       {"readiness check: passed\n", "REPORTER of user 42, line 2: 1\n"}},
      {"no line-2 row: nothing was checked",
       [] {
         hostemu::CompcertRow row = ComsignRow(testing_host::kUser);
         row.kline = 1;
         ASSERT_TRUE(hostemu::insert_compcert(row));
       },
       0,
       {"readiness check: passed without a check: user 42 has no line-2 row in COMPCERT, so no sign type and no "
        "converter run\n",
        "REPORTER of user 42, line 2: no row\n"}},
      // A file made by another tool may hold a text wider than the module's buffer: the SELECT
      // fails, which is no missing row.
      {"the row cannot be read",
       [] {
         ASSERT_TRUE(hostemu::exec_sql(
             "DROP TABLE COMPCERT;"
             "CREATE TABLE COMPCERT (COMPANY INTEGER, OWNER INTEGER, KLINE INTEGER, EXTFILENAME TEXT, PASSWORD TEXT,"
             " PASSWORD2 TEXT, TESTCERT TEXT, WSADDRESS TEXT, WSADDRESS1 TEXT, CASH INTEGER, REPORTER INTEGER);"
             "INSERT INTO COMPCERT VALUES (-1, 42, 2, printf('%.200c', 'x'), 'pw', '', 'Y', 'a', 'b', 0, NULL);"));
       },
       1,
       {"statement failed (result -1): #line 92 winpdf: sql_prep: column 1 holds 200 characters, more than its "
        "width 127; nothing was fetched\n",
        "readiness check: not passed: a statement failed\n"}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove(database_);
    std::string error;
    ASSERT_TRUE(hostemu::open_database(database_.string(), &error)) << error;
    row.setup();
    const auto [code, output] = RunOne(testing_host::kUser);
    SCOPED_TRACE(output);
    EXPECT_EQ(code, row.code);
    for (const std::string& line : row.lines) EXPECT_NE(output.find(line), std::string::npos) << line;
    if (row.code == 0) {
      EXPECT_EQ(output.find("statement failed"), std::string::npos);
    }
  }
}

}  // namespace
