// The stand-in's statements: the module's three statements in the host's dialect on a real
// SQLite database, binding groups, column widths and statements it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "test_system.h"

namespace {

// The module's statements, character for character.
constexpr char16_t kSelect[] =
    u"#line 92 winpdf\n SELECT EXTFILENAME, PASSWORD, PASSWORD2, (TESTCERT = 'Y' ? 1 : 0), WSADDRESS, WSADDRESS1, "
    u"CASH  INTO :P1, :P2, :P3, :P4, :P5, :P6, :P7  FROM COMPCERT  WHERE COMPANY = -1  AND OWNER = SQL.USER  AND "
    u"KLINE = 0+:P8;";
constexpr char16_t kPasswordUpdate[] =
    u"#line 155 winpdf\n UPDATE COMPCERT  SET PASSWORD = :P9,  PASSWORD2 = :P10,  CASH = 1  WHERE COMPANY = -1  AND "
    u"OWNER = SQL.USER  AND KLINE = 0+:P8  AND CASH = 2;";
constexpr char16_t kReporterUpdate[] =
    u"#line 28 brevasol\n UPDATE COMPCERT  SET REPORTER = :P1  WHERE KLINE = 2  AND OWNER = SQL.USER  AND COMPANY = -1;";

constexpr int64_t kUser = 42;
constexpr char16_t kJunk = u'#';

std::u16string LastError() { return hostemu::detail::last_error_text(); }

// The SELECT's outputs, pre-filled with junk so that a write that should not happen shows.
struct SelectOutputs {
  char16_t file[128];
  char16_t password[1024];
  char16_t password2[128];
  int64_t comsign = -7;
  char16_t service[128];
  char16_t service1[128];
  int64_t cash = -7;

  SelectOutputs() {
    for (char16_t* buffer : {file, password2, service, service1}) std::fill_n(buffer, 128, kJunk);
    std::fill_n(password, 1024, kJunk);
  }
  bool Untouched() const {
    return file[0] == kJunk && password[0] == kJunk && password2[0] == kJunk && service[0] == kJunk &&
           service1[0] == kJunk && comsign == -7 && cash == -7;
  }
};

int64_t Select(int64_t line, SelectOutputs* out) {
  return sql_prep(kSelect, 8, SQL_BIND_INPUT_INTEGER, line, 1, SQL_BIND_OUTPUT_STRING, int64_t{0}, out->file, 2,
                  SQL_BIND_OUTPUT_STRING, int64_t{0}, out->password, 3, SQL_BIND_OUTPUT_STRING, int64_t{0},
                  out->password2, 4, SQL_BIND_OUTPUT_INTEGER, int64_t{8}, &out->comsign, 5, SQL_BIND_OUTPUT_STRING,
                  int64_t{0}, out->service, 6, SQL_BIND_OUTPUT_STRING, int64_t{0}, out->service1, 7,
                  SQL_BIND_OUTPUT_INTEGER, int64_t{8}, &out->cash, SQL_BIND_END);
}

// The same groups, the other way round.
int64_t SelectReversed(int64_t line, SelectOutputs* out) {
  return sql_prep(kSelect, 7, SQL_BIND_OUTPUT_INTEGER, int64_t{8}, &out->cash, 6, SQL_BIND_OUTPUT_STRING, int64_t{0},
                  out->service1, 5, SQL_BIND_OUTPUT_STRING, int64_t{0}, out->service, 4, SQL_BIND_OUTPUT_INTEGER,
                  int64_t{8}, &out->comsign, 3, SQL_BIND_OUTPUT_STRING, int64_t{0}, out->password2, 2,
                  SQL_BIND_OUTPUT_STRING, int64_t{0}, out->password, 1, SQL_BIND_OUTPUT_STRING, int64_t{0}, out->file,
                  8, SQL_BIND_INPUT_INTEGER, line, SQL_BIND_END);
}

int64_t UpdatePassword(int64_t line, const char16_t* first, const char16_t* second) {
  return sql_prep(kPasswordUpdate, 8, SQL_BIND_INPUT_INTEGER, line, 9, SQL_BIND_INPUT_STRING, first, 10,
                  SQL_BIND_INPUT_STRING, second, SQL_BIND_END);
}

hostemu::CompcertRow Row(int64_t owner, int64_t line, int64_t company = -1) {
  hostemu::CompcertRow row;
  row.company = company;
  row.owner = owner;
  row.kline = line;
  row.extfilename = u"C:\\certs\\line" + std::u16string(1, static_cast<char16_t>(u'0' + line)) + u".p12";
  row.password = u"first-part";
  row.password2 = u"second-part";
  row.wsaddress = u"https://sign.example/" + std::u16string(1, static_cast<char16_t>(u'0' + line));
  row.wsaddress1 = u"https://pdf.example/";
  row.cash = line;
  return row;
}

class Statements : public ::testing::Test {
 protected:
  void SetUp() override {
    hostemu::reset();
    hostemu::set_user(kUser);
  }
  void TearDown() override { hostemu::reset(); }

  static void Insert(const hostemu::CompcertRow& row) {
    std::string error;
    ASSERT_TRUE(hostemu::insert_compcert(row, &error)) << error;
  }
  static hostemu::CompcertRow Stored(int64_t owner, int64_t line, int64_t company = -1) {
    auto row = hostemu::read_compcert(owner, line, company);
    EXPECT_TRUE(row.has_value());
    return row.value_or(hostemu::CompcertRow{});
  }
};

TEST_F(Statements, SelectFetchesTheUsersRowOfTheLine) {
  hostemu::CompcertRow comsign = Row(kUser, 1);
  comsign.testcert = u"Y";
  Insert(comsign);
  Insert(Row(kUser, 2));
  Insert(Row(kUser, 3, 5));  // another company
  Insert(Row(7, 3));         // another user

  struct Case {
    const char* name;
    int64_t line;
    bool reversed;
    int64_t comsign;
  };
  static const Case cases[] = {
      {"line 1, COMSIGN flag from TESTCERT 'Y'", 1, false, 1},
      {"line 2, TESTCERT empty", 2, false, 0},
      {"line 1, groups in reverse order", 1, true, 1},
      {"line 2, groups in reverse order", 2, true, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    SelectOutputs out;
    ASSERT_EQ(row.reversed ? SelectReversed(row.line, &out) : Select(row.line, &out), 1) << hostemu::detail::to_utf8(LastError());
    const hostemu::CompcertRow expected = Row(kUser, row.line);
    EXPECT_EQ(std::u16string(out.file), expected.extfilename);
    EXPECT_EQ(std::u16string(out.password), expected.password);
    EXPECT_EQ(std::u16string(out.password2), expected.password2);
    EXPECT_EQ(out.comsign, row.comsign);
    EXPECT_EQ(std::u16string(out.service), expected.wsaddress);
    EXPECT_EQ(std::u16string(out.service1), expected.wsaddress1);
    EXPECT_EQ(out.cash, row.line);
  }
}

TEST_F(Statements, SelectWithoutARowWritesNothing) {
  Insert(Row(kUser, 3, 5));
  Insert(Row(7, 3));
  SelectOutputs out;
  EXPECT_EQ(Select(3, &out), 0);  // the user's row of line 3 belongs to company 5
  EXPECT_TRUE(out.Untouched());
  hostemu::set_user(7);
  EXPECT_EQ(Select(3, &out), 1);
  EXPECT_EQ(std::u16string(out.file), u"C:\\certs\\line3.p12");
}

TEST_F(Statements, TheUserIsZeroUntilSetAndNullTextsComeOutEmpty) {
  hostemu::reset();
  ASSERT_TRUE(hostemu::exec_sql("INSERT INTO COMPCERT (COMPANY, OWNER, KLINE, CASH) VALUES (-1, 0, 1, 2)"));
  SelectOutputs out;
  ASSERT_EQ(Select(1, &out), 1);
  EXPECT_EQ(out.file[0], u'\0');
  EXPECT_EQ(out.password[0], u'\0');
  EXPECT_EQ(out.service1[0], u'\0');
  EXPECT_EQ(out.comsign, 0);
  EXPECT_EQ(out.cash, 2);
}

TEST_F(Statements, PasswordUpdateRunsOnlyWhileTheRowIsStillPlain) {
  Insert(Row(kUser, 1));  // CASH 1
  Insert(Row(kUser, 2));  // CASH 2
  EXPECT_EQ(UpdatePassword(2, u"GAAAencrypted", u"tail"), 1);
  hostemu::CompcertRow after = Stored(kUser, 2);
  EXPECT_EQ(after.password, u"GAAAencrypted");
  EXPECT_EQ(after.password2, u"tail");
  EXPECT_EQ(after.cash, 1);

  // Once CASH is 1 the guard holds: nothing changes, neither here nor on line 1.
  EXPECT_EQ(UpdatePassword(2, u"other", u""), 0);
  EXPECT_EQ(UpdatePassword(1, u"other", u""), 0);
  EXPECT_EQ(Stored(kUser, 2).password, u"GAAAencrypted");
  EXPECT_EQ(Stored(kUser, 1).password, u"first-part");
}

TEST_F(Statements, ReporterUpdateTouchesOnlyTheUsersLineTwoRowOfCompanyMinusOne) {
  Insert(Row(kUser, 2));
  Insert(Row(kUser, 1));
  Insert(Row(kUser, 2, 7));
  Insert(Row(9, 2));
  EXPECT_EQ(sql_prep(kReporterUpdate, 1, SQL_BIND_INPUT_INTEGER, int64_t{1}, SQL_BIND_END), 1);
  EXPECT_EQ(Stored(kUser, 2).reporter, std::optional<int64_t>(1));
  EXPECT_EQ(Stored(kUser, 1).reporter, std::nullopt);
  EXPECT_EQ(Stored(kUser, 2, 7).reporter, std::nullopt);
  EXPECT_EQ(Stored(9, 2).reporter, std::nullopt);

  hostemu::set_user(5);  // a user without a row
  EXPECT_EQ(sql_prep(kReporterUpdate, 1, SQL_BIND_INPUT_INTEGER, int64_t{1}, SQL_BIND_END), 0);
}

TEST_F(Statements, TextsLongerThanTheirColumnAreRefusedNotCut) {
  Insert(Row(kUser, 2));
  const std::u16string hundred(100, u'p');
  const std::u16string emoji50 = [] {
    std::u16string text;
    for (int i = 0; i < 50; ++i) text += u"\U0001F600";  // two UTF-16 units each
    return text;
  }();
  struct Case {
    const char* name;
    std::u16string first;
    std::u16string second;
    bool fits;
  };
  static const Case cases[] = {
      {"100 characters fit", hundred, u"", true},
      {"101 characters in PASSWORD", hundred + u"p", u"", false},
      {"101 characters in PASSWORD2", u"x", hundred + u"p", false},
      {"50 pairs are 100 units", emoji50, u"", true},
      {"50 pairs and one more unit", emoji50 + u"p", u"", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    hostemu::clear_last_error();
    ASSERT_TRUE(hostemu::exec_sql("UPDATE COMPCERT SET PASSWORD = 'before', PASSWORD2 = '', CASH = 2"));
    const int64_t result = UpdatePassword(2, row.first.c_str(), row.second.c_str());
    const hostemu::CompcertRow after = Stored(kUser, 2);
    if (row.fits) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(after.password, row.first);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_NE(LastError().find(u"PASSWORD"), std::u16string::npos);
      EXPECT_EQ(after.password, u"before");
      EXPECT_EQ(after.cash, 2);
    }
  }

  // An INSERT in the host's dialect is checked the same way; a computed text meets the table's
  // own checks.
  const char16_t* insert = u"INSERT INTO COMPCERT (COMPANY, OWNER, KLINE, PASSWORD) VALUES (-1, SQL.USER, 6, :P1);";
  EXPECT_EQ(sql_prep(insert, 1, SQL_BIND_INPUT_STRING, (hundred + u"p").c_str(), SQL_BIND_END), -1);
  EXPECT_NE(LastError().find(u"PASSWORD"), std::u16string::npos);
  EXPECT_FALSE(hostemu::read_compcert(kUser, 6).has_value());
  EXPECT_EQ(sql_prep(insert, 1, SQL_BIND_INPUT_STRING, hundred.c_str(), SQL_BIND_END), 1);
  EXPECT_EQ(Stored(kUser, 6).password, hundred);
  hostemu::clear_last_error();
  EXPECT_EQ(sql_prep(u"UPDATE COMPCERT SET TESTCERT = :P1 || 'x';", 1, SQL_BIND_INPUT_STRING, u"Y", SQL_BIND_END), -1);
  EXPECT_FALSE(LastError().empty());
  EXPECT_EQ(Stored(kUser, 6).testcert, u"");

  hostemu::CompcertRow tooLong = Row(kUser, 5);
  tooLong.extfilename = std::u16string(128, u'f');
  std::string error;
  EXPECT_FALSE(hostemu::insert_compcert(tooLong, &error));
  EXPECT_NE(error.find("EXTFILENAME"), std::string::npos);
  tooLong.extfilename = u"ok";
  tooLong.testcert = u"YY";
  EXPECT_FALSE(hostemu::insert_compcert(tooLong));
  // Plain SQL meets the table's own checks.
  EXPECT_FALSE(hostemu::exec_sql("UPDATE COMPCERT SET TESTCERT = 'YN'", &error));
  EXPECT_FALSE(hostemu::read_compcert(kUser, 5).has_value());
}

TEST_F(Statements, OutputsStayWithinTheColumnWidth) {
  hostemu::CompcertRow row = Row(kUser, 1);
  row.extfilename = std::u16string(127, u'e');
  Insert(row);
  char16_t buffer[200];
  std::fill_n(buffer, 200, kJunk);
  const char16_t* select = u"SELECT EXTFILENAME INTO :P1 FROM COMPCERT WHERE OWNER = SQL.USER;";
  ASSERT_EQ(sql_prep(select, 1, SQL_BIND_OUTPUT_STRING, int64_t{0}, buffer, SQL_BIND_END), 1);
  EXPECT_EQ(std::u16string(buffer), row.extfilename);
  EXPECT_EQ(buffer[128], kJunk);

  // An expression has no column of its own: it gets the common text width, and a longer text
  // fails instead of being cut.
  std::fill_n(buffer, 200, kJunk);
  const char16_t* longer = u"SELECT 'x' || EXTFILENAME INTO :P1 FROM COMPCERT WHERE OWNER = SQL.USER;";
  EXPECT_EQ(sql_prep(longer, 1, SQL_BIND_OUTPUT_STRING, int64_t{0}, buffer, SQL_BIND_END), -1);
  EXPECT_FALSE(LastError().empty());
  EXPECT_EQ(buffer[0], kJunk);
}

TEST_F(Statements, ValuesAreBoundNeverSpliced) {
  Insert(Row(kUser, 2));
  const char16_t* hostile = u"x'; DROP TABLE COMPCERT; --";
  ASSERT_EQ(sql_prep(kReporterUpdate, 1, SQL_BIND_INPUT_STRING, u"1; DROP TABLE COMPCERT", SQL_BIND_END), 1);
  ASSERT_EQ(UpdatePassword(2, hostile, u"?:P1 SQL.USER"), 1);
  const hostemu::CompcertRow after = Stored(kUser, 2);
  EXPECT_EQ(after.password, hostile);
  EXPECT_EQ(after.password2, u"?:P1 SQL.USER");

  char16_t found[128] = u"junk";
  EXPECT_EQ(sql_prep(u"SELECT KLINE INTO :P1 FROM COMPCERT WHERE PASSWORD = :P2;", 1, SQL_BIND_OUTPUT_STRING, int64_t{0},
                     found, 2, SQL_BIND_INPUT_STRING, hostile, SQL_BIND_END),
            1);
  EXPECT_EQ(std::u16string(found), u"2");
}

TEST_F(Statements, QuotedTextsAndNestedConditionalsTranslateExactly) {
  struct Case {
    const char* name;
    const char16_t* statement;
    const char16_t* input;
    const char16_t* expected;
  };
  // Every '?' and ':' inside quotes is text, not the host's conditional or a parameter.
  static const Case cases[] = {
      {"literal holding ? and :", u"SELECT ('a?b:c' = :P2 ? 'yes:1' : 'no?') INTO :P1;", u"a?b:c", u"yes:1"},
      {"literal not matched", u"SELECT ('a?b:c' = :P2 ? 'yes:1' : 'no?') INTO :P1;", u"other", u"no?"},
      {"nested conditional", u"SELECT (:P2 = 'a' ? 'A' : (:P2 = 'b' ? 'B' : 'C')) INTO :P1;", u"b", u"B"},
      {"conditional as an argument", u"SELECT upper((:P2 = 'a' ? 'yes' : 'no')) INTO :P1;", u"a", u"YES"},
      {"quoted name and doubled quote", u"SELECT ('it''s ?' || :P2) AS \"a?b\" INTO :P1;", u":P1", u"it's ?:P1"},
      {"parameter twice", u"SELECT :P2 || :P2 INTO :P1;", u"ab", u"abab"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    char16_t out[128];
    std::fill_n(out, 128, kJunk);
    ASSERT_EQ(sql_prep(row.statement, 2, SQL_BIND_INPUT_STRING, row.input, 1, SQL_BIND_OUTPUT_STRING, int64_t{0}, out,
                       SQL_BIND_END),
              1)
        << hostemu::detail::to_utf8(LastError());
    EXPECT_EQ(std::u16string(out), row.expected);
  }
}

// A statement the host cannot run gives a negative result, never the 0 of an empty SELECT.
TEST_F(Statements, StatementsItCannotRunFailCleanly) {
  Insert(Row(kUser, 2));
  int64_t target = -7;
  struct Case {
    const char* name;
    const char16_t* statement;
  };
  static const Case cases[] = {
      {"not SQL", u"FROB COMPCERT;"},
      {"unknown table", u"SELECT X INTO :P1 FROM NOWHERE;"},
      {"unknown host value", u"SELECT SQL.DATE INTO :P1;"},
      {"conditional without parentheses", u"SELECT 1 ? 2 : 3 INTO :P1;"},
      {"conditional without else", u"SELECT (1 ? 2) INTO :P1;"},
      {"unterminated literal", u"SELECT 'abc INTO :P1;"},
      {"missing parenthesis", u"SELECT (1 INTO :P1;"},
      {"named parameter", u"SELECT :name INTO :P1;"},
      {"SQLite parameter form", u"SELECT @x INTO :P1;"},
      {"INTO without a parameter", u"SELECT 1 INTO X;"},
      {"more targets than columns", u"SELECT 1 INTO :P1, :P2;"},
      {"two statements", u"SELECT 1 INTO :P1; DROP TABLE COMPCERT;"},
      {"only the source mark", u"#line 1 winpdf"},
      {"empty", u""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    hostemu::clear_last_error();
    EXPECT_EQ(sql_prep(row.statement, 1, SQL_BIND_OUTPUT_INTEGER, int64_t{8}, &target, SQL_BIND_END), -1);
    EXPECT_FALSE(LastError().empty());
    EXPECT_EQ(target, -7);
  }
  EXPECT_TRUE(hostemu::read_compcert(kUser, 2).has_value());
}

TEST_F(Statements, BindingGroupsMustMatchTheStatement) {
  Insert(Row(kUser, 2));
  int64_t target = -7;
  char16_t text[128] = u"junk";
  struct Case {
    const char* name;
    int64_t result;
  };
  const auto run = [&](int which) -> int64_t {
    switch (which) {
      case 0:  // unknown type code: nothing after it can be read
        return sql_prep(kReporterUpdate, 1, int32_t{'x'}, int64_t{1}, SQL_BIND_END);
      case 1:  // no group for :P1
        return sql_prep(kReporterUpdate, SQL_BIND_END);
      case 2:  // a group without a place
        return sql_prep(kReporterUpdate, 1, SQL_BIND_INPUT_INTEGER, int64_t{1}, 2, SQL_BIND_INPUT_INTEGER, int64_t{1},
                        SQL_BIND_END);
      case 3:  // an output for an input parameter
        return sql_prep(kReporterUpdate, 1, SQL_BIND_OUTPUT_INTEGER, int64_t{8}, &target, SQL_BIND_END);
      case 4:  // two groups for one parameter
        return sql_prep(kReporterUpdate, 1, SQL_BIND_INPUT_INTEGER, int64_t{1}, 1, SQL_BIND_INPUT_INTEGER, int64_t{2},
                        SQL_BIND_END);
      case 5:  // an input for an INTO target
        return sql_prep(u"SELECT 1 INTO :P1;", 1, SQL_BIND_INPUT_INTEGER, int64_t{1}, SQL_BIND_END);
      case 6:  // an output integer of the wrong size
        return sql_prep(u"SELECT 1 INTO :P1;", 1, SQL_BIND_OUTPUT_INTEGER, int64_t{4}, &target, SQL_BIND_END);
      default:  // an output text with a size
        return sql_prep(u"SELECT 1 INTO :P1;", 1, SQL_BIND_OUTPUT_STRING, int64_t{128}, text, SQL_BIND_END);
    }
  };
  static const char* const names[] = {"unknown code",  "missing group",      "unplaced group",    "output as input",
                                      "two groups",    "input as INTO target", "integer size 4", "text size 128"};
  for (int which = 0; which < 8; ++which) {
    SCOPED_TRACE(names[which]);
    hostemu::clear_last_error();
    EXPECT_EQ(run(which), -1);
    EXPECT_FALSE(LastError().empty());
  }
  EXPECT_EQ(target, -7);
  EXPECT_EQ(std::u16string(text), u"junk");
  EXPECT_EQ(Stored(kUser, 2).reporter, std::nullopt);
}

TEST_F(Statements, EveryRunIsRecordedWithItsResult) {
  Insert(Row(kUser, 2));
  hostemu::clear_statements();
  sql_prep(kReporterUpdate, 1, SQL_BIND_INPUT_INTEGER, int64_t{1}, SQL_BIND_END);
  sql_prep(u"FROB;", SQL_BIND_END);
  ASSERT_EQ(hostemu::statements().size(), 2u);
  EXPECT_EQ(hostemu::statements()[0].text, kReporterUpdate);
  EXPECT_EQ(hostemu::statements()[0].result, 1);
  EXPECT_EQ(hostemu::statements()[1].result, -1);
  hostemu::reset();
  EXPECT_TRUE(hostemu::statements().empty());
}

TEST_F(Statements, AFileDatabaseKeepsItsRows) {
  const std::string path = ::testing::TempDir() + "emu-data-" + std::to_string(testing_host::CurrentProcessId()) + ".sqlite";
  std::remove(path.c_str());
  std::string error;
  ASSERT_TRUE(hostemu::open_database(path, &error)) << error;
  Insert(Row(kUser, 2));
  ASSERT_TRUE(hostemu::open_database(":memory:"));
  EXPECT_FALSE(hostemu::read_compcert(kUser, 2).has_value());
  ASSERT_TRUE(hostemu::open_database(path));
  EXPECT_TRUE(hostemu::read_compcert(kUser, 2).has_value());
  EXPECT_FALSE(hostemu::open_database("/nonexistent-dir/x/y.sqlite", &error));
  EXPECT_FALSE(error.empty());
  hostemu::reset();
  std::remove(path.c_str());
}

}  // namespace
