// The journal, the run-state functions with their call log, message boxes, duration counters
// and reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostemu.h"
#include "internal.h"
#include "lemdra.h"
#include "qorvel.h"
#include "vltredis.h"
#include "test_system.h"

namespace fs = std::filesystem;

namespace {

class State : public ::testing::Test {
 protected:
  void SetUp() override { hostemu::reset(); }
  // A reset keeps the journal file setting, so it is cleared here; otherwise later tests would go
  // on writing into this test's file.
  void TearDown() override { hostemu::set_journal_file(""); }
};

// Drops the arguments, so that a whole sequence of calls can be compared by name and order alone.
std::vector<std::string> names_of(const std::vector<hostemu::Call>& calls) {
  std::vector<std::string> names;
  for (const hostemu::Call& call : calls) names.push_back(call.name);
  return names;
}

TEST_F(State, JournalKeepsEntriesAndWritesTheFile) {
  // Only the address counts: the version of a module is the address it passes in, as an integer.
  int marker = 0;
  const int64_t version = journal_get_module_version(&marker);
  EXPECT_EQ(version, static_cast<int64_t>(reinterpret_cast<intptr_t>(&marker)));

  const fs::path file = fs::path(::testing::TempDir()) /
                        ("hostemu-journal-" + std::to_string(testing_host::CurrentProcessId()) + ".log");
  fs::remove(file);
  hostemu::set_journal_file(file.string());

  journal_exp_write_detailed(sql_quorna_ini_orig(), version, 1, 1, u"winpdf", u"PDFExecuteRendox",
                             u"Pdf convertion took %.3f seconds", 1.25);
  journal_exp_write_detailed(sql_quorna_ini_orig(), version, 5, 1, nullptr, nullptr,
                             u"Can't convert file to PDF.\nError:%s", u"bad\tinput ä");
  // An empty name ends the writing to the file. The entry that follows is kept in memory only,
  // which is why the journal has three entries and the file two lines.
  hostemu::set_journal_file("");
  journal_exp_write_detailed(sql_quorna_ini_orig(), version, 4, 1, u"datauri\\datauri", nullptr,
                             u"no file");

  const auto& journal = hostemu::journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].head, sql_quorna_ini_orig());
  EXPECT_EQ(journal[0].version, version);
  EXPECT_EQ(journal[0].level, 1);
  EXPECT_EQ(journal[0].one, 1);
  EXPECT_EQ(journal[0].unit, std::u16string(u"winpdf"));
  EXPECT_EQ(journal[0].function, std::u16string(u"PDFExecuteRendox"));
  // An entry keeps the format as it was passed as well as the finished text.
  EXPECT_EQ(journal[0].format, u"Pdf convertion took %.3f seconds");
  EXPECT_EQ(journal[0].text, u"Pdf convertion took 1.250 seconds");
  // A null unit or function is kept as absent, not as an empty text, and stands as - in the file.
  EXPECT_EQ(journal[1].unit, std::nullopt);
  EXPECT_EQ(journal[1].function, std::nullopt);
  EXPECT_EQ(journal[1].text, u"Can't convert file to PDF.\nError:bad\tinput ä");
  EXPECT_EQ(journal[2].unit, std::u16string(u"datauri\\datauri"));
  EXPECT_EQ(journal[2].function, std::nullopt);

  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One line per entry, with level, unit, function and text divided by tabs. A line end or tab
  // inside the text is written as \n or \t, so that it cannot break the line or add a field.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "1\twinpdf\tPDFExecuteRendox\tPdf convertion took 1.250 seconds",
                       "5\t-\t-\tCan't convert file to PDF.\\nError:bad\\tinput \xC3\xA4",
                   }));

  // Reset empties the journal but keeps the file setting.
  hostemu::set_journal_file(file.string());
  hostemu::reset();
  EXPECT_TRUE(hostemu::journal().empty());
  journal_exp_write_detailed(1, 2, 5, 1, u"datauri\\datauri", u"SaveAttachment", u"x");
  in = std::ifstream(file, std::ios::binary);
  lines.clear();
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Two lines from before and one new one: naming the file again appends to it, and neither that
  // nor the reset empties it.
  ASSERT_EQ(lines.size(), 3u);
  // A backslash is doubled, which keeps it distinct from the escapes for line end and tab.
  EXPECT_EQ(lines[2], "5\tdatauri\\\\datauri\tSaveAttachment\tx");
  hostemu::clear_journal();
  EXPECT_TRUE(hostemu::journal().empty());
  in.close();  // Windows deletes no file that is open
  fs::remove(file);
}

// The bridge's sequence around one call, as a module makes it.
TEST_F(State, RunStateFunctionsKeepTheirEffectAndTheirOrder) {
  // Four variables for their four different addresses, so that a getter returning the wrong hook
  // would be noticed.
  int functions = 0, warning = 0, mail = 0, box = 0;
  // The reference is used to the end of the sequence: the calls below change this same object, and
  // the checks read it directly. Setting fields here is not a call and leaves no log entry.
  hostemu::RunState& state = hostemu::run_state();
  state.functions = &functions;
  state.warning_hook = &warning;
  state.mail_hook = &mail;
  state.message_box_function = &box;
  state.form_flag = 9;
  state.dll_flag = 4;

  EXPECT_EQ(sql_push_runvariables(0), 1);
  EXPECT_EQ(sql_link_push(0), 1);
  // Returns the flag it replaces, here 4, which the last call of the sequence puts back.
  EXPECT_EQ(sql_set_dll_flag(7), 4);
  // Kept because sql_free_inter_by_clock takes this first reading later, after the clock has moved
  // on.
  const int64_t clock = sql_current_clock(0);
  EXPECT_GT(sql_current_clock(0), clock);  // the clock advances
  // The argument is added to the counter: -1 here and 1 in the second half bring it back to 0.
  sql_prep_recursion(-1);
  sql_run_recursion(-1);
  EXPECT_EQ(sql_get_functions(), &functions);
  EXPECT_EQ(sql_get_wrnmsg(), &warning);
  // Each hook is read and then cleared, so that the nested call runs without the caller's hooks.
  sql_set_wrnmsg(nullptr);
  EXPECT_EQ(sql_get_mailmsg(), &mail);
  sql_set_mailmsg(nullptr);
  EXPECT_EQ(GetMessageBoxFunc(), &box);
  SetMessageBoxFunc(nullptr);
  EXPECT_EQ(sql_get_form_flag(), 9);
  sql_set_form_flag(0);

  EXPECT_EQ(state.dll_flag, 7);
  EXPECT_EQ(state.warning_hook, nullptr);
  EXPECT_EQ(state.mail_hook, nullptr);
  EXPECT_EQ(state.message_box_function, nullptr);
  EXPECT_EQ(state.form_flag, 0);
  EXPECT_EQ(state.runvariables_depth, 1);
  EXPECT_EQ(state.link_depth, 1);
  EXPECT_EQ(state.prep_recursion, -1);
  EXPECT_EQ(state.run_recursion, -1);

  // From here the sequence undoes the first half. The link is popped before the run variables, the
  // reverse of the order in which they were pushed.
  SetMessageBoxFunc(&box);
  sql_set_functions(&functions);
  sql_prep_recursion(1);
  sql_run_recursion(1);
  sql_link_pop(0);
  sql_free_inter_by_clock(clock, 0);
  sql_pop_runvariables(0);
  sql_remove_tmpfiles();
  IsamSync(-1);
  sql_set_dll_flag(4);

  EXPECT_EQ(state.message_box_function, &box);
  EXPECT_EQ(state.dll_flag, 4);
  EXPECT_EQ(state.runvariables_depth, 0);
  EXPECT_EQ(state.link_depth, 0);
  EXPECT_EQ(state.prep_recursion, 0);
  EXPECT_EQ(state.run_recursion, 0);
  // Synced values are collected in a list, so a repeated or missing call would show as well as a
  // wrong value.
  EXPECT_EQ(state.synced, std::vector<int64_t>{-1});

  const auto& log = hostemu::call_log();
  EXPECT_EQ(names_of(log),
            (std::vector<std::string>{
                "sql_push_runvariables", "sql_link_push", "sql_set_dll_flag", "sql_current_clock",
                "sql_current_clock", "sql_prep_recursion", "sql_run_recursion",
                "sql_get_functions", "sql_get_wrnmsg", "sql_set_wrnmsg", "sql_get_mailmsg",
                "sql_set_mailmsg", "GetMessageBoxFunc", "SetMessageBoxFunc", "sql_get_form_flag",
                "sql_set_form_flag", "SetMessageBoxFunc", "sql_set_functions",
                "sql_prep_recursion", "sql_run_recursion", "sql_link_pop",
                "sql_free_inter_by_clock", "sql_pop_runvariables", "sql_remove_tmpfiles",
                "IsamSync", "sql_set_dll_flag"}));
  // An ASSERT, since the lines below index into the log and must not run on a shorter one.
  ASSERT_EQ(log.size(), 26u);
  // The log holds pointers as integers, so an expected address needs the same conversion; a null
  // pointer is logged as 0.
  const auto address = [](const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); };
  EXPECT_EQ(log[2].args, std::vector<int64_t>{7});
  EXPECT_EQ(log[5].args, std::vector<int64_t>{-1});
  // A call without parameters logs an empty list, unlike a call with a null argument, whose list
  // holds one 0.
  EXPECT_EQ(log[7].args, std::vector<int64_t>{});
  EXPECT_EQ(log[9].args, std::vector<int64_t>{0});
  EXPECT_EQ(log[16].args, std::vector<int64_t>{address(&box)});
  EXPECT_EQ(log[21].args, (std::vector<int64_t>{clock, 0}));
  EXPECT_EQ(log[24].args, std::vector<int64_t>{-1});

  hostemu::clear_call_log();
  EXPECT_TRUE(hostemu::call_log().empty());
  hostemu::reset();
  EXPECT_EQ(hostemu::run_state().message_box_function, nullptr);
  EXPECT_EQ(hostemu::run_state().dll_flag, 0);
  EXPECT_TRUE(hostemu::run_state().synced.empty());
}

TEST_F(State, PushWithoutFrameLeavesDepth) {
  for (const int64_t result : {int64_t{0}, int64_t{-3}}) {
    SCOPED_TRACE(result);
    // Sets what the next push returns. Only a positive result stands for a frame: 0 and -3 are
    // passed through and the depth stays 0.
    hostemu::run_state().push_result = result;
    EXPECT_EQ(sql_push_runvariables(0), result);
    EXPECT_EQ(hostemu::run_state().runvariables_depth, 0);
  }
  hostemu::run_state().push_result = 5;
  EXPECT_EQ(sql_push_runvariables(0), 5);
  // The depth grows by one for the frame, not by the 5 returned.
  EXPECT_EQ(hostemu::run_state().runvariables_depth, 1);
}

TEST_F(State, MessageBoxIsRecordedThenHandled) {
  std::vector<std::u16string> seen;
  // The handler holds a reference to seen, so it must not stay installed longer than that variable
  // lives.
  hostemu::set_message_box_handler([&seen](const hostemu::MessageBoxRecord& box) {
    EXPECT_EQ(hostemu::message_boxes().size(), 1u);  // recorded before the handler runs
    seen.push_back(box.title + u": " + box.text);
  });
  QuornaMessageBox(nullptr, u"report.html", u"Veltrix Debug", 16);
  // With no handler the next box is still recorded, which is why two boxes are stored but only one
  // was seen.
  hostemu::set_message_box_handler(nullptr);
  QuornaMessageBox(nullptr, nullptr, nullptr, 0);

  EXPECT_EQ(seen, std::vector<std::u16string>{u"Veltrix Debug: report.html"});
  ASSERT_EQ(hostemu::message_boxes().size(), 2u);
  EXPECT_EQ(hostemu::message_boxes()[0].text, u"report.html");
  EXPECT_EQ(hostemu::message_boxes()[0].title, u"Veltrix Debug");
  EXPECT_EQ(hostemu::message_boxes()[0].type, 16);
  // Null text is stored as an empty string.
  EXPECT_EQ(hostemu::message_boxes()[1].text, u"");
  ASSERT_EQ(hostemu::call_log().size(), 2u);
  EXPECT_EQ(hostemu::call_log()[0].name, "QuornaMessageBox");
  // The log takes the owner, null and so 0, and the type; the texts are found only in the box
  // record.
  EXPECT_EQ(hostemu::call_log()[0].args, (std::vector<int64_t>{0, 16}));
  hostemu::reset();
  EXPECT_TRUE(hostemu::message_boxes().empty());
}

TEST_F(State, DurationCounters) {
  // Nothing counts before the counter is switched on.
  EXPECT_EQ(sql_duration_start(u"PDFTIME"), 0);
  EXPECT_EQ(sql_duration_end(u"PDFTIME"), 0);
  EXPECT_EQ(sql_duration_get(u"PDFTIME"), 0.0);

  sql_duration_toggle(u"PDFTIME", 1);
  sql_duration_reset(u"PDFTIME");
  EXPECT_EQ(sql_duration_get(u"PDFTIME"), 0.0);
  EXPECT_EQ(sql_duration_start(u"PDFTIME"), 1);
  EXPECT_EQ(sql_duration_get(u"PDFTIME"), 0.0);  // not ended yet
  // Volatile keeps the compiler from dropping the loop, so some work really lies between start and
  // end.
  volatile double sink = 0;
  for (int i = 0; i < 100000; ++i) sink = sink + i;
  EXPECT_EQ(sql_duration_end(u"PDFTIME"), 1);
  const double first = sql_duration_get(u"PDFTIME");
  // Zero is allowed, because a coarse clock may not move during so short a loop.
  EXPECT_GE(first, 0.0);
  EXPECT_EQ(sql_duration_get(u"PDFTIME"), first);  // reading does not change it
  EXPECT_EQ(sql_duration_get(u"OTHER"), 0.0);

  // There is no new start here: the second end is measured from the same start as the first.
  sql_duration_end(u"PDFTIME");  // a later end only lengthens the span
  EXPECT_GE(sql_duration_get(u"PDFTIME"), first);
  sql_duration_reset(u"PDFTIME");
  EXPECT_EQ(sql_duration_get(u"PDFTIME"), 0.0);

  hostemu::reset();
  EXPECT_EQ(sql_duration_start(u"PDFTIME"), 0);  // switched off again
}

// Changes one piece of each kind of host state, resets, and then looks for each through the
// function a module would use or the host's own accessors. New state that a reset must clear needs
// a line in both halves.
TEST_F(State, ResetRestoresAFreshHost) {
  hostemu::set_config_int(218, 0);
  hostemu::set_sysconst(u"NETFILESAUTH", 1);
  hostemu::set_server_value(u"SYSTEMMAIL", u"/m");
  hostemu::set_env(u"HOSTEMU_RESET_ONLY", u"x");
  *sqlSessionGetInteger(u"PDFFUNC", u"INIT") = 1;
  hostemu::set_last_error(u"old");
  hostemu::fail_next("IsamFopen");
  // Only recorded here: the call returns and the test goes on.
  sql_exception_runtime_error(u"e");
  journal_exp_write_detailed(0, 0, 1, 1, nullptr, nullptr, u"x");
  sql_set_dll_flag(3);

  hostemu::reset();
  char16_t buffer[1024];
  // The value was set to 0 above, so getting 1 shows that the setting is gone.
  EXPECT_EQ(vltConfGetInt(218, 1, 0), 1);
  EXPECT_EQ(sysconst_get(u"NETFILESAUTH", 0), 0);
  EXPECT_EQ(NetServerValue(u"SYSTEMMAIL", buffer), 0);
  EXPECT_EQ(IsamGetenv(u"HOSTEMU_RESET_ONLY"), nullptr);
  EXPECT_EQ(sqlSessionContainsInteger(u"PDFFUNC", u"INIT"), 0);
  EXPECT_EQ(std::u16string(sql_lasterror_details_ref()), u"");
  // The failure armed above was never used up by an open, so only the reset can have removed it.
  // Left armed, it would strike a later test.
  EXPECT_FALSE(hostemu::detail::should_fail("IsamFopen"));
  EXPECT_TRUE(hostemu::runtime_errors().empty());
  EXPECT_TRUE(hostemu::journal().empty());
  EXPECT_TRUE(hostemu::call_log().empty());
  EXPECT_EQ(hostemu::run_state().dll_flag, 0);
}

}  // namespace
