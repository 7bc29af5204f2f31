// The converter runner with real processes: the scriptable test converter lies beside this
// program (bin/scripted/), so the module locates it as it would the real one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "certificate.h"
#include "host_fixture.h"
#include "hostapi/hostapi.h"
#include "platform/platform.h"
#include "runner_fixture.h"
#include "test_converter.h"
#include "winpdf/winpdf.h"

namespace {

using testing_host::HostTest;
using testing_host::Narrow;
using testing_host::Wide;
using namespace runner_test;

// Pins the whole exchange of one run. The command line carries only the converter's path, -cfg and
// the argument file's name. The arguments themselves reach the converter one per line in that
// file, followed by the -msg-file pair that the runner appends.
TEST_F(RunnerTest, AFirstStartThatAnswersOkSucceeds) {
  testconv::ScopedScript script({"ok"});
  EXPECT_EQ(Run({u"-cert", u"/tmp/c.p12", u"-check-only"}), 1);
  const auto starts = testconv::read_log();
  // A fatal check, because starts[0] would read past the end of an empty log.
  ASSERT_EQ(starts.size(), 1u);
  const std::vector<std::string> argv = {Narrow(PDFConverterPath()), "-cfg", Narrow(PDFArgumentFileName())};
  EXPECT_EQ(starts[0].argv, argv);
  const std::vector<std::string> lines = {"-cert", "/tmp/c.p12", "-check-only", "-msg-file", MessageFile()};
  EXPECT_EQ(starts[0].argument_lines, lines);
  // kTook stands alone: an answer of OK adds no kFailed entry.
  EXPECT_EQ(Formats(), std::vector<std::u16string>{kTook});
  const auto took = Entries(kTook);
  EXPECT_EQ(took[0].level, 1);
  EXPECT_EQ(took[0].unit, std::u16string(u"winpdf"));
  EXPECT_EQ(took[0].function, std::u16string(u"WinExecWait"));
  // The argument file exists only within the run; the message file stays.
  EXPECT_FALSE(std::filesystem::exists(Narrow(PDFArgumentFileName())));
  EXPECT_TRUE(std::filesystem::exists(MessageFile()));
}

// Each row scripts two starts, and a script with one entry answers both. Traced for the second
// row: the first start ends (kTook) and its message is refused (kFailed), the second does the
// same, and then the runner gives up with kRendoxFailed and returns 0. A second start stopped at
// the limit counts as a failure and its message file is not read, so kTerminated is followed
// directly by kRendoxFailed.
TEST_F(RunnerTest, AFailedFirstStartIsFollowedByASecond) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    int32_t result;
    std::vector<std::u16string> formats;
    int32_t limitMs;  // short only where a start must be stopped: a loaded machine starts slowly
  };
  constexpr int32_t kRoomyLimit = 60000;
  static const Case cases[] = {
      {"second answers OK", {"write refused", "ok"}, 1, {kTook, kFailed, kTook}, kRoomyLimit},
      {"second fails too", {"write refused"}, 0, {kTook, kFailed, kTook, kFailed, kRendoxFailed}, kRoomyLimit},
      {"second writes nothing: the first file is read again", {"write refused", "nothing"}, 0,
       {kTook, kFailed, kTook, kFailed, kRendoxFailed}, kRoomyLimit},
      {"second stopped at the limit", {"write refused", "sleep 20000"}, 0, {kTook, kFailed, kTerminated, kRendoxFailed},
       2000},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    PDFSetConverterTimeLimitForTesting(row.limitMs);
    hostemu::clear_journal();
    // A script for each pass also gives each row its own log, which the count of two starts relies
    // on.
    testconv::ScopedScript script(row.script);
    EXPECT_EQ(Run(), row.result);
    EXPECT_EQ(testconv::read_log().size(), 2u);
    EXPECT_EQ(Formats(), row.formats);
    // In the third row this covers two entries although the second start wrote nothing. The
    // message file is therefore not cleared between the two starts, and the first start's
    // "refused" is reported twice.
    for (const auto& entry : Entries(kFailed)) EXPECT_EQ(entry.text, u"Can't convert file to PDF.\nError:refused");
    for (const auto& entry : Entries(kRendoxFailed)) {
      // CommandLine() is put together after the run, which works because the file names outlive
      // it. The logged command holds those names, not the arguments.
      EXPECT_EQ(entry.text, u"Rendox failed. command: " + CommandLine());
      EXPECT_EQ(entry.level, 5);
      EXPECT_EQ(entry.function, std::u16string(u"PDFExecuteRendox"));
    }
    for (const auto& entry : Entries(kFailed)) {
      EXPECT_EQ(entry.level, 5);
      // The entry that carries the converter's own message names neither unit nor function, unlike
      // the kRendoxFailed entry, which names its function.
      EXPECT_FALSE(entry.unit.has_value());
      EXPECT_FALSE(entry.function.has_value());
    }
  }
}

// On the first start a time-out returns 1 straight away: no message is read and nothing is
// retried. The script's second entry is there for a retry that must not come. The same time-out on
// a second start gives 0.
TEST_F(RunnerTest, AFirstStartStoppedAtTheLimitCountsAsSuccess) {
  PDFSetConverterTimeLimitForTesting(2000);  // room for a slow start on a loaded machine
  testconv::ScopedScript script({"sleep 30000", "ok"});
  EXPECT_EQ(Run(), 1);
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u) << "no second start after a time-out";
  EXPECT_EQ(Formats(), std::vector<std::u16string>{kTerminated});
  EXPECT_EQ(Entries(kTerminated)[0].level, 1);
}

// No process runs here: the test writes the message file by hand and calls the reader directly.
TEST_F(RunnerTest, TheMessageFileAloneDecides) {
  struct Case {
    const char* name;
    std::string text;
    int32_t verdict;
  };
  // The verdict hangs on the first two characters being exactly "OK": "OK, checked" passes, " OK"
  // starts with a blank, and "O" is too short. The last row gives its length of 6 explicitly,
  // since a plain C string would end at the NUL after the O and lose the K.
  static const Case cases[] = {
      {"OK and more", "OK, checked\n", 1}, {"OK alone", "OK", 1},       {"lower case", "ok\n", 0},
      {"leading blank", " OK\n", 0},      {"lone O", "O", 0},          {"empty", "", 0},
      {"UTF-16 with byte-order mark", std::string("\xFF\xFEO\0K\0", 6), 1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    WriteMessageFile(row.text);
    EXPECT_EQ(PDFReadMessageFile(), row.verdict);
    // A refusal leaves exactly one kFailed entry and an OK leaves none.
    EXPECT_EQ(Entries(kFailed).size(), row.verdict == 1 ? 0u : 1u);
  }

  hostemu::clear_journal();
  // A missing file is treated like an empty one: verdict 0, and an entry whose text ends after
  // "Error:".
  std::filesystem::remove(MessageFile());
  EXPECT_EQ(PDFReadMessageFile(), 0);
  ASSERT_EQ(Entries(kFailed).size(), 1u);
  EXPECT_EQ(Entries(kFailed)[0].text, u"Can't convert file to PDF.\nError:");
}

// The limit counts characters across lines, line breaks included. The file holds 11 characters,
// then 1500 a's and a break, then 1500 b's and a break, 3013 in all. The 2047 that are kept are
// the first 11, the 1501 of the second line and 535 b's.
TEST_F(RunnerTest, OnlyTheFirst2047CharactersOfTheMessageAreRead) {
  std::string text = "first line\n";
  for (int i = 0; text.size() < 3000; ++i) text += std::string(1500, static_cast<char>('a' + i)) + "\n";
  WriteMessageFile(text);
  EXPECT_EQ(PDFReadMessageFile(), 0);
  ASSERT_EQ(Entries(kFailed).size(), 1u);
  EXPECT_EQ(Entries(kFailed)[0].text, u"Can't convert file to PDF.\nError:" + Wide(text.substr(0, 2047)));
}

// The runner must get rid of the previous message file before its first start. Otherwise the old
// OK would be read as the answer of a converter that wrote nothing, and the run would return 1
// after a single start.
TEST_F(RunnerTest, AStaleOkFromAnEarlierRunCannotPass) {
  WriteMessageFile("OK\n");
  testconv::ScopedScript script({"nothing"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(testconv::read_log().size(), 2u);
}

// Both mismatches are tried: OK with exit code 3 succeeds without a second start, and a refusal
// with exit code 0 fails.
TEST_F(RunnerTest, TheExitCodePlaysNoPart) {
  testconv::ScopedScript script({"ok; exit 3"});
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(testconv::read_log().size(), 1u);
  testconv::set_script({"write no; exit 0"});
  EXPECT_EQ(Run(), 0);
}

// Both names belong to the load and not to a run, so the two command lines are equal. An empty
// argument list still produces a file, holding just the two -msg-file lines.
TEST_F(RunnerTest, TwoRunsShareTheArgumentAndMessageFileNames) {
  testconv::ScopedScript script({"ok"});
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(Run({u"-check-only"}), 1);
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].argv, starts[1].argv);
  const std::vector<std::string> empty = {"-msg-file", MessageFile()};
  EXPECT_EQ(starts[0].argument_lines, empty);
  EXPECT_EQ(starts[1].argument_lines.back(), MessageFile());
}

using CreateFn = bool (*)(const char16_t*, const platform::StartupInfo&, platform::ProcessInfo*);
// The override takes a plain function pointer, which can't capture anything, so FailFirstCreate
// reaches the real call and leaves its recordings through these globals.
CreateFn g_realCreate = nullptr;
// Doubles as the count of starts, so it must be empty when FailFirstCreate is installed.
std::vector<platform::StartupInfo> g_seen;
// The startup block only points to the desktop name, so the text is copied while the call lasts.
std::vector<std::u16string> g_desktops;

// Fails the first start as if the process could not be created; starts the later ones.
bool FailFirstCreate(const char16_t* commandLine, const platform::StartupInfo& startup, platform::ProcessInfo* info) {
  // Recorded before the size is tested: the first call sees 1 and is refused, the second sees 2
  // and goes through to the real call.
  g_seen.push_back(startup);
  // A null pointer and an empty name are different requests, so null gets a text of its own.
  g_desktops.push_back(startup.desktop == nullptr ? u"<none>" : startup.desktop);
  return g_seen.size() > 1 && g_realCreate(commandLine, startup, info);
}
bool NeverCreated(const char16_t*, const platform::StartupInfo&, platform::ProcessInfo*) { return false; }

// The first start leaves the desktop pointer null, and the retry points it at an empty string.
// Size and flags are the same in both.
TEST_F(RunnerTest, OnlyTheSecondStartGetsTheEmptyDesktopName) {
  testconv::ScopedScript script({"ok"});
  // Must be fetched before the override goes in. Afterwards the table holds FailFirstCreate, which
  // would then call itself without end.
  g_realCreate = platform::system_calls().create_process;
  platform::SystemCallOverride<CreateFn> recording(&platform::SystemCalls::create_process, &FailFirstCreate);
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_desktops, (std::vector<std::u16string>{u"<none>", u""}));
  for (const auto& startup : g_seen) {
    EXPECT_EQ(startup.cb, 104u);
    EXPECT_EQ(startup.flags, 0x40u);
  }
  // Two attempts but one log entry, since the refused one never reached the converter.
  EXPECT_EQ(testconv::read_log().size(), 1u);
  // There is no kFailed between the two: when no process was created, the message file is not
  // consulted.
  EXPECT_EQ(Formats(), (std::vector<std::u16string>{kNotCreated, kTook}));
}

// Creation is tried exactly twice. Each refusal logs kNotCreated, and kRendoxFailed closes the run
// once.
TEST_F(RunnerTest, AProcessThatCannotBeCreatedIsStartedOnceMoreWithTheEmptyDesktop) {
  testconv::ScopedScript script({"ok"});
  platform::SystemCallOverride<CreateFn> broken(&platform::SystemCalls::create_process, &NeverCreated);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(testconv::read_log().empty());
  EXPECT_EQ(Formats(), (std::vector<std::u16string>{kNotCreated, kNotCreated, kRendoxFailed}));
  EXPECT_EQ(Entries(kNotCreated)[0].level, 5);
}

// The old message file survives, which shows that this failure comes before the step that clears
// the previous answer.
TEST_F(RunnerTest, WithoutACommandLineHandleNothingIsStarted) {
  testconv::ScopedScript script({"ok"});
  WriteMessageFile("left alone");
  hostemu::fail_next("CPStringCreate");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(testconv::read_log().empty());
  EXPECT_TRUE(std::filesystem::exists(MessageFile()));
}

// An argument file that can't be opened ends the run without a journal entry, unlike one that
// can't be named or written.
TEST_F(RunnerTest, AnArgumentFileThatCannotBeOpenedStartsNothing) {
  testconv::ScopedScript script({"ok"});
  WriteMessageFile("left alone");
  hostemu::fail_next("IsamFopen");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(testconv::read_log().empty());
  EXPECT_TRUE(std::filesystem::exists(MessageFile()));
  EXPECT_TRUE(hostemu::journal().empty());
}

TEST_F(RunnerTest, WithoutATemporaryNameTheArgumentFileIsNamedByALaterRun) {
  testconv::ScopedScript script({"ok"});
  // The message file got its name during SetUp, so this refusal strikes the argument file's name.
  hostemu::fail_next("sql_tmpfile");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(testconv::read_log().empty());
  EXPECT_EQ(std::u16string(PDFArgumentFileName()), u"");
  ASSERT_EQ(hostemu::journal().size(), 1u);
  EXPECT_EQ(hostemu::journal()[0].level, 5);
  EXPECT_EQ(hostemu::journal()[0].function, std::u16string(u"PDFWriteArgumentFile"));
  EXPECT_EQ(hostemu::journal()[0].text,
            u"no temporary name for the argument file. Error: no temporary name: refused by the host");

  // Nothing is initialised again in between: as long as the runner has no name, each run asks the
  // host for one.
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(std::u16string(PDFArgumentFileName()), u"");
}

// Each row breaks a different step of writing the file, and the shared check expects the same
// outcome: no start, no argument file left behind and the message file untouched. The failure is
// injected, so a short argument of 8 characters will do.
TEST_F(RunnerTest, AnArgumentFileThatCannotBeWrittenWhollyStartsNothing) {
  ExpectArgumentFileFailures({
      {"an argument line", "IsamFprintf", 8, u"refused by the host"},
      {"the -msg-file line", "UnicodeFputs", 8, u"refused by the host"},
      {"the close", "UnicodeFclose", 8, u"refused by the host"},
  });
}

// Arguments are written one per line, so a break inside one would split it. The first word here
// would reach the converter as three lines: pw, -out and /etc/x. A lone carriage return is refused
// too.
TEST_F(RunnerTest, AnArgumentWithALineBreakIsRefused) {
  testconv::ScopedScript script({"ok"});
  for (const char16_t* word : {u"pw\n-out\n/etc/x", u"pw\r"}) {
    hostemu::clear_journal();
    EXPECT_EQ(Run({u"-cert-password", word, u"-check-only"}), 0);
    EXPECT_TRUE(testconv::read_log().empty());
    ASSERT_EQ(hostemu::journal().size(), 1u);
    // The position counts from 0, so -cert-password is argument 0 and the word after it argument
    // 1. The entry gives the position without quoting the value, which here is a password.
    EXPECT_EQ(hostemu::journal()[0].text, u"argument 1 holds a line break");
  }
}

// Returns what PDFAddServerArgs appends to an empty vector. The words are copied into strings
// because the vector is released on return.
std::vector<std::u16string> ServerArgs() {
  hostapi::OwnedVector arguments(CPStrVecCreate());
  PDFAddServerArgs(arguments.get());
  std::vector<std::u16string> words;
  for (uint64_t i = 0; i < CPStrVecSize(arguments.get()); ++i) words.emplace_back(CPStrVecDataAt(arguments.get(), i));
  return words;
}

// The server values are fixed at the first initialisation of a load, so each case is a test.
class ServerArgsTest : public HostTest {};

// These tests build on HostTest because RunnerTest's SetUp already calls PDFInit, which would fix
// the server values before a test could set them.
TEST_F(ServerArgsTest, UrlAndPort) {
  hostemu::set_env(u"RENDOXSERVERURL", u"https://render.example");
  hostemu::set_env(u"RENDOXSERVERPORT", u"8443");
  ASSERT_EQ(PDFInit(0), 1);
  EXPECT_EQ(ServerArgs(), (std::vector<std::u16string>{u"-server-url", u"https://render.example", u"-server-port", u"8443"}));
}

TEST_F(ServerArgsTest, UrlWithoutPort) {
  hostemu::set_env(u"RENDOXSERVERURL", u"https://render.example");
  ASSERT_EQ(PDFInit(0), 1);
  EXPECT_EQ(ServerArgs(), (std::vector<std::u16string>{u"-server-url", u"https://render.example"}));
}

// A variable that is set but empty counts as set: the client is chosen and the option is passed.
// Its value becomes an empty line in the argument file, which keeps the lines after it in their
// places.
TEST_F(ServerArgsTest, EmptyUrlIsStillAUrl) {
  hostemu::set_env(u"RENDOXSERVERURL", u"");
  ASSERT_EQ(PDFInit(0), 1);
  EXPECT_EQ(ServerArgs(), (std::vector<std::u16string>{u"-server-url", u""}));
  testconv::ScopedScript script({"ok"});
  hostapi::OwnedVector arguments(CPStrVecCreate());
  PDFAddServerArgs(arguments.get());
  EXPECT_EQ(PDFExecuteRendox(arguments.get()), 1);
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].argv[0], Narrow(PDFConverterPath()));
  EXPECT_EQ(std::filesystem::path(starts[0].argv[0]).filename(), "RendoxClient.exe");
  EXPECT_EQ(starts[0].argument_lines, (std::vector<std::string>{"-server-url", "", "-msg-file", Narrow(PDFMessageFileName())}));
}

// The port goes out only along with a URL.
TEST_F(ServerArgsTest, PortWithoutUrlAddsNothing) {
  hostemu::set_env(u"RENDOXSERVERPORT", u"8443");
  ASSERT_EQ(PDFInit(0), 1);
  EXPECT_TRUE(ServerArgs().empty());
}

// The readiness check over the runner, where the converter's side of the protocol shows.
class ScriptedCheckTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    // With an empty path the certificate would land in the working directory under its bare name.
    ASSERT_FALSE(dir_.path().empty());
    certificate_ = dir_.path() / "me.p12";
    // The check copies this file, so it must exist on disk. The temporary stream closes at the end
    // of the statement, which writes the bytes out before the test body runs.
    std::ofstream(certificate_) << "certificate bytes";
  }
  testing_host::TempDirectory dir_;
  std::filesystem::path certificate_;
};

TEST_F(ScriptedCheckTest, TheConverterGetsTheFreshCopyWhichIsDeletedAfterwards) {
  Insert(Row(2, Wide(certificate_.string()), u"cert-pw", 2));
  Secret(u"cert-pw");
  testconv::ScopedScript script({"ok"});
  EXPECT_EQ(PDFInitAndCheck(1), 1);
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u);
  const auto& lines = starts[0].argument_lines;
  ASSERT_EQ(lines.size(), 7u);
  const auto copied = EntriesWith(u"Succeffuly copied certificate ");
  ASSERT_EQ(copied.size(), 1u);
  // The copy's name appears only in the journal. Searching from the end finds the last " to ",
  // even if the source path contains one, and 4 skips its characters.
  const std::string copy = Narrow(copied[0].text.substr(copied[0].text.rfind(u" to ") + 4));
  EXPECT_EQ(lines, (std::vector<std::string>{"-cert", copy, "-cert-password", "cert-pw", "-check-only", "-msg-file",
                                             MessageFile()}));
  // The converter's log still names the copy, but the file must be gone once the check returns.
  EXPECT_FALSE(std::filesystem::exists(copy));
  // The first entry names the caller's temporary name, not the copy's.
  const auto first = EntriesWith(u"Downloading certificate ");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].text.find(Wide(copy)), std::u16string::npos);
}

// The rule that a first start stopped at the limit succeeds carries through to the check's own
// result.
TEST_F(ScriptedCheckTest, AConverterStoppedAtTheLimitMakesTheCheckPass) {
  Insert(Row(2, Wide(certificate_.string()), u"cert-pw", 2));
  Secret(u"cert-pw");
  PDFSetConverterTimeLimitForTesting(2000);  // room for a slow start on a loaded machine
  testconv::ScopedScript script({"sleep 20000"});
  EXPECT_EQ(PDFInitAndCheck(1), 1);
  EXPECT_EQ(testconv::read_log().size(), 1u);
}

// The four values after -comsign carry no option names, so only their order tells the converter
// which is which. The scripted refusal makes the check fail after two starts, yet the arguments of
// the first are still on record.
TEST_F(ScriptedCheckTest, TheRemoteServiceArgumentsComeInOrder) {
  hostemu::CompcertRow row = Row(2, u"remote-user", u"remote-pw", 2);
  row.testcert = u"Y";
  row.wsaddress = u"https://a.example";
  row.wsaddress1 = u"https://b.example";
  Insert(row);
  Secret(u"remote-pw");
  testconv::ScopedScript script({"write no"});
  EXPECT_EQ(PDFInitAndCheck(1), 0);
  const auto starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].argument_lines,
            (std::vector<std::string>{"-comsign", "remote-user", "remote-pw", "https://a.example", "https://b.example",
                                      "-check-only", "-msg-file", MessageFile()}));
}

}  // namespace
