// The module loaded as the host loads it: the entry, the bridge and the readiness check end to
// end, with the stand-in converter beside the test program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "certificate.h"
#include "host_fixture.h"
#include "lemdra.h"
#include "loaded_module.h"

namespace {

using testing_host::HostTest;
using testing_host::TempDirectory;
using testing_host::Wide;

using module_test::Module;

class ModuleTest : public HostTest {
 protected:
  static std::vector<std::u16string> EntriesOfLevel(int32_t level) {
    std::vector<std::u16string> texts;
    for (const auto& entry : hostemu::journal()) {
      if (entry.level == level) texts.push_back(entry.text);
    }
    return texts;
  }
};

TEST_F(ModuleTest, TheBridgeKeepsClearsAndPutsBackTheRunState) {
  for (int64_t pushed : {1, 0}) {
    SCOPED_TRACE(pushed);
    FreshHost();
    Module module;
    ASSERT_TRUE(module.loaded()) << module.error();
    auto& state = hostemu::run_state();
    state.dll_flag = 3;
    state.functions = reinterpret_cast<void*>(0x1110);
    state.warning_hook = reinterpret_cast<void*>(0x2220);
    state.mail_hook = reinterpret_cast<void*>(0x3330);
    state.message_box_function = reinterpret_cast<void*>(0x4440);
    state.form_flag = 7;
    state.push_result = pushed;
    hostemu::clear_call_log();

    const char16_t* texts[] = {u"first", nullptr};
    EXPECT_EQ(module.Call(texts, 1, 9), -1);

    std::vector<std::string> calls;
    for (const auto& call : hostemu::call_log()) {
      if (call.name == "IsamCheckExecutable") continue;
      std::string text = call.name;
      for (int64_t arg : call.args) text += " " + std::to_string(arg);
      calls.push_back(text);
    }
    const std::string freeCall = "sql_free_inter_by_clock " + std::to_string(state.clock) + " 0";
    std::vector<std::string> expected = {
        "sql_push_runvariables 0", "sql_link_push 0", "sql_set_dll_flag 9", "sql_current_clock 0",
        "sql_prep_recursion -1", "sql_run_recursion -1", "sql_get_functions", "sql_get_wrnmsg",
        "sql_set_wrnmsg 0", "sql_get_mailmsg", "sql_set_mailmsg 0", "GetMessageBoxFunc",
        "SetMessageBoxFunc 0", "sql_get_form_flag", "sql_set_form_flag 0",
        // the procedure runs here
        "SetMessageBoxFunc " + std::to_string(0x4440), "sql_set_wrnmsg " + std::to_string(0x2220),
        "sql_set_mailmsg " + std::to_string(0x3330), "sql_set_form_flag 7", "sql_set_functions " + std::to_string(0x1110),
        "sql_prep_recursion 1", "sql_run_recursion 1", "sql_link_pop 0", freeCall};
    if (pushed > 0) expected.push_back("sql_pop_runvariables 0");
    expected.insert(expected.end(), {"sql_remove_tmpfiles", "IsamSync -1", "sql_set_dll_flag 3"});
    EXPECT_EQ(calls, expected);

    EXPECT_EQ(state.dll_flag, 3);
    EXPECT_EQ(state.functions, reinterpret_cast<void*>(0x1110));
    EXPECT_EQ(state.warning_hook, reinterpret_cast<void*>(0x2220));
    EXPECT_EQ(state.mail_hook, reinterpret_cast<void*>(0x3330));
    EXPECT_EQ(state.message_box_function, reinterpret_cast<void*>(0x4440));
    EXPECT_EQ(state.form_flag, 7);
    EXPECT_EQ(state.link_depth, 0);
    EXPECT_EQ(state.runvariables_depth, 0);
    EXPECT_EQ(state.prep_recursion, 0);
    EXPECT_EQ(state.run_recursion, 0);
  }
}

TEST_F(ModuleTest, TheHostLevelMinusOneReachesTheBridgeAs32Bits) {
  struct Case {
    int64_t level;
    int64_t expected;
  };
  static const Case cases[] = {{1, 0}, {0, -1}, {5, 4}, {(int64_t{1} << 32) + 6, 5}};
  Module module;
  ASSERT_TRUE(module.loaded());
  for (const Case& row : cases) {
    SCOPED_TRACE(row.level);
    hostemu::clear_call_log();
    EXPECT_EQ(module.Call(nullptr, row.level), -1);
    bool seen = false;
    for (const auto& call : hostemu::call_log()) {
      if (call.name == "sql_link_push" || call.name == "sql_link_pop") {
        ASSERT_EQ(call.args.size(), 1u);
        EXPECT_EQ(call.args[0], row.expected);
        seen = true;
      }
    }
    EXPECT_TRUE(seen);
  }
}

TEST_F(ModuleTest, ARepeatedCallIsJournalledUntilTheModuleIsLoadedAnew) {
  {
    Module module;
    ASSERT_TRUE(module.loaded());
    const char16_t* texts[] = {u"the caller"};
    EXPECT_EQ(module.Call(texts), -1);
    EXPECT_TRUE(EntriesWith(u"freeLibraryFailed").empty());

    EXPECT_EQ(module.Call(texts), -1);
    EXPECT_EQ(module.Call(nullptr), -1);
    const char16_t* noFirst[] = {nullptr};
    EXPECT_EQ(module.Call(noFirst), -1);
    const auto entries = EntriesWith(u"freeLibraryFailed");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, u"freeLibraryFailed the caller");
    EXPECT_EQ(entries[1].text, u"freeLibraryFailed ");
    EXPECT_EQ(entries[2].text, u"freeLibraryFailed ");
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.level, 5);
      EXPECT_FALSE(entry.unit.has_value());
      EXPECT_FALSE(entry.function.has_value());
    }
  }
  hostemu::clear_journal();
  Module reloaded;
  ASSERT_TRUE(reloaded.loaded());
  EXPECT_EQ(reloaded.Call(nullptr), -1);
  EXPECT_TRUE(EntriesWith(u"freeLibraryFailed").empty());
}

TEST_F(ModuleTest, TheStopBoxShowsTheFirstTextWhenAsked) {
  Module module;
  ASSERT_TRUE(module.loaded());
  const char16_t* texts[] = {u"stop here"};
  EXPECT_EQ(module.Call(texts), -1);
  EXPECT_TRUE(hostemu::message_boxes().empty());

  hostemu::set_env(u"QUORNASTOPINMAIN", u"1");
  hostemu::clear_call_log();
  EXPECT_EQ(module.Call(texts), -1);
  EXPECT_EQ(module.Call(nullptr), -1);
  const auto& boxes = hostemu::message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"stop here");
  EXPECT_EQ(boxes[0].title, u"Veltrix Debug");
  EXPECT_EQ(boxes[0].type, 16);
  EXPECT_EQ(boxes[1].text, u"");

  // After the state is saved and the hooks cleared, before the procedure.
  std::vector<std::string> names;
  for (const auto& call : hostemu::call_log()) names.push_back(call.name);
  const auto box = std::find(names.begin(), names.end(), "QuornaMessageBox");
  ASSERT_NE(box, names.end());
  EXPECT_EQ(*(box - 1), "sql_set_form_flag");
  EXPECT_EQ(*(box + 1), "SetMessageBoxFunc");  // the state is put back right after the procedure
}

class ReadinessTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_FALSE(dir_.path().empty());
    certificate_ = dir_.path() / "me.p12";
    ASSERT_TRUE(testing_host::WriteCertificate(certificate_));
    Secret(u"p12-Secret");
    std::filesystem::create_directories(dir_.path() / "store");
    hostemu::set_attachment_store((dir_.path() / "store").string());
  }

  std::optional<int64_t> Reporter() { return Stored(2).reporter; }

  TempDirectory dir_;
  std::filesystem::path certificate_;
};

TEST_F(ReadinessTest, AWorkingCertificateSetsReporterAndEncryptsThePassword) {
  Insert(Row(2, Wide(certificate_.string()), u"p12-Secret", 2));
  Module module;
  ASSERT_TRUE(module.loaded());
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_EQ(Reporter(), 1);
  const auto row = Stored(2);
  EXPECT_EQ(row.cash, 1);
  EXPECT_EQ(Decrypt(row.password + row.password2), u"p12-Secret");
  EXPECT_TRUE(EntriesOfLevel(5).empty());

  // The next call decrypts what was written back and passes again.
  ASSERT_TRUE(hostemu::exec_sql("UPDATE COMPCERT SET REPORTER = 0"));
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_EQ(Reporter(), 1);
}

TEST_F(ReadinessTest, EveryEntryCarriesTheHostsHeadAndTheModulesVersion) {
  Insert(Row(2, Wide(certificate_.string()), u"p12-Secret", 2));
  Module module;
  ASSERT_TRUE(module.loaded());
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_EQ(module.Call(nullptr), -1);  // a repeated call: the entry unit's own entry
  ASSERT_EQ(EntriesWith(u"freeLibraryFailed").size(), 1u);
  ASSERT_GT(hostemu::journal().size(), 4u);
  const int64_t version = journal_get_module_version(module.Base());
  for (const auto& entry : hostemu::journal()) {
    SCOPED_TRACE(testing_host::Narrow(entry.text));
    EXPECT_EQ(entry.head, sql_quorna_ini_orig());
    EXPECT_EQ(entry.version, version);
    EXPECT_EQ(entry.one, 1);
  }
}

TEST_F(ReadinessTest, AWrongPasswordLeavesReporterAsItWas) {
  auto row = Row(2, Wide(certificate_.string()), u"wrong-one", 2);
  row.reporter = 0;
  Insert(row);
  Secret(u"wrong-one");
  Module module;
  ASSERT_TRUE(module.loaded());
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_EQ(Reporter(), 0);
  EXPECT_EQ(EntriesWith(u"Can't convert file to PDF.\nError:").size(), 2u);
  EXPECT_EQ(EntriesWith(u"Rendox failed. command: ").size(), 1u);
}

TEST_F(ReadinessTest, AStoredCertificateIsFetchedAndItsCopyDeleted) {
  std::filesystem::copy_file(certificate_, dir_.path() / "store" / "me.p12");
  Insert(Row(2, u"me.p12", u"p12-Secret", 2));
  Module module;
  ASSERT_TRUE(module.loaded());
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_EQ(Reporter(), 1);
  const auto fetched = EntriesWith(u"Succeffuly downloaded certificate me.p12 to ");
  ASSERT_EQ(fetched.size(), 1u);
  const std::u16string copy = fetched[0].text.substr(fetched[0].text.rfind(u" to ") + 4);
  EXPECT_FALSE(std::filesystem::exists(testing_host::Narrow(copy)));
}

TEST_F(ReadinessTest, TheRemoteServiceSetsReporter) {
  auto row = Row(2, u"remote-user", u"remote-pw", 2);
  row.testcert = u"Y";
  row.wsaddress = u"https://sign.example/sign";
  row.wsaddress1 = u"https://sign.example/pdf";
  Insert(row);
  Secret(u"remote-pw");
  Module module;
  ASSERT_TRUE(module.loaded());
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_EQ(Reporter(), 1);
}

TEST_F(ReadinessTest, ARowTheHostCannotReadIsNotMarked) {
  InsertTooWide(2, "EXTFILENAME", "p12-Secret");
  Module module;
  ASSERT_TRUE(module.loaded());
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_EQ(Reporter(), 0);
  EXPECT_TRUE(EntriesWith(u"Pdf convertion").empty());
  const auto failed = EntriesOfLevel(5);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with(u"can't read the signing configuration of line 2. Error: sql_prep: column 1 holds"))
      << testing_host::Narrow(failed[0]);
}

TEST_F(ReadinessTest, ALoadWhoseFirstCheckGotNoMessageFileNameLocatesTheConverterAtItsNext) {
  Insert(Row(2, Wide(certificate_.string()), u"p12-Secret", 2));
  Module module;
  ASSERT_TRUE(module.loaded());
  hostemu::fail_next("sql_tmpfile");
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_FALSE(Reporter().has_value());
  EXPECT_TRUE(EntriesWith(u"Pdf convertion").empty());
  EXPECT_EQ(EntriesOfLevel(5), std::vector<std::u16string>{
                                   u"no temporary name for the message file. Error: no temporary name: refused by the host"});

  hostemu::clear_journal();
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_EQ(Reporter(), 1);
  EXPECT_EQ(EntriesOfLevel(5), std::vector<std::u16string>{u"freeLibraryFailed "});
}

TEST_F(ReadinessTest, WithoutALineTwoRowNothingIsCheckedOrUpdated) {
  auto row = Row(1, Wide(certificate_.string()), u"p12-Secret", 2);
  Insert(row);
  Module module;
  ASSERT_TRUE(module.loaded());
  EXPECT_EQ(module.Call(nullptr), -1);
  EXPECT_TRUE(EntriesWith(u"Pdf convertion").empty());
  EXPECT_FALSE(hostemu::read_compcert(testing_host::kUser, 2).has_value());
  EXPECT_FALSE(hostemu::read_compcert(testing_host::kUser, 1)->reporter.has_value());
}

}  // namespace
