// The conversion's signing and session arguments against the stand-in host: the signing
// decision, the usable-configuration test, the user password, and the argument rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "certificate.h"
#include "host_fixture.h"
#include "hostapi/hostapi.h"
#include "winpdf/winpdf.h"

namespace {

using testing_host::HostTest;
using testing_host::Narrow;
using testing_host::Wide;
using Words = std::vector<std::u16string>;

int g_testCalls = 0;
int32_t PassingTest() {
  ++g_testCalls;
  return 1;
}
int32_t FailingTest() {
  ++g_testCalls;
  return 0;
}

// Environment variables and the signing decision outlive a single test, so SetUp unsets both
// variables and TearDown puts the decision back to zeros and a null callback, the values of the
// "as the product stands" rows.
class SignArgsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    hostemu::unset_env(u"QUORNASENDPDF");
    hostemu::unset_env(u"QUORNASEND");
    g_testCalls = 0;
  }
  void TearDown() override {
    PDFSetSignDecisionForTesting(0, 0, nullptr, 0);
    HostTest::TearDown();
  }

  // Signing on: QUORNASENDPDF set and the decision's "always".
  static void SignAlways() {
    // Both steps are needed: PDFNeedSign gives 0 while the variable is unset, whatever the
    // decision says. With "always" at 1 the callback is not asked, so null will do.
    hostemu::set_env(u"QUORNASENDPDF", u"1");
    PDFSetSignDecisionForTesting(1, 1, nullptr, 0);
  }

  static Words ToWords(HostStringVector vector) {
    Words words;
    // Each word is copied into a string of its own, so the result stays valid after SignArgs lets
    // go of the host vector.
    for (uint64_t i = 0; i < CPStrVecSize(vector); ++i) words.emplace_back(CPStrVecDataAt(vector, i));
    return words;
  }
  static Words SignArgs() {
    // A new vector for each call means the returned list is exactly what PDFAddSignArgs appended.
    hostapi::OwnedVector arguments(CPStrVecCreate());
    PDFAddSignArgs(arguments.get());
    return ToWords(arguments.get());
  }
  // The texts of the entries of one function, in order.
  static Words TextsOf(const std::u16string& function) {
    Words texts;
    for (const auto& entry : hostemu::journal()) {
      // The exact match on the function name keeps the pdfCanSign entries written during a run
      // apart from those of PDFAddSignArgs, so tests can compare the two separately.
      if (entry.function == function) texts.push_back(entry.text);
    }
    return texts;
  }
  static void SetSignType(int64_t type) { *sqlSessionGetInteger(u"PDFFUNC", u"signType") = type; }
  static std::u16string MessageFile() { return PDFMessageFileName(); }
  static std::u16string MsgFileEntry() { return u"Adding arguments for -msg-file " + MessageFile(); }
};

TEST_F(SignArgsTest, TheSigningDecisionAsksItsValuesInOrder) {
  struct Case {
    const char* name;
    const char16_t* sendPdf;  // null: not set
    int64_t enabled;
    int64_t always;
    int32_t (*test)();
    int64_t mode;
    int32_t expected;
    int testCalls;
  };
  // Rows leave later values favourable to show which question decides first. In "not set decides
  // before everything" enabled, always, a passing test and mode 4 all speak for signing, yet the
  // result is 0 with no callback run.
  static const Case cases[] = {
      {"as the product stands, not set", nullptr, 0, 0, nullptr, 0, 0, 0},
      {"as the product stands, set", u"yes", 0, 0, nullptr, 0, 0, 0},
      {"not set decides before everything", nullptr, 1, 1, &PassingTest, 4, 0, 0},
      {"disabled: the test is never asked", u"", 0, 1, &PassingTest, 4, 0, 0},
      {"the empty text counts as set", u"", 1, 1, &PassingTest, 4, 1, 0},
      {"always: the test is not asked", u"x", 1, 1, &FailingTest, 0, 1, 0},
      {"failing test", u"x", 1, 0, &FailingTest, 4, 0, 1},
      {"passing test, mode 4", u"x", 1, 0, &PassingTest, 4, 1, 1},
      {"passing test, another mode", u"x", 1, 0, &PassingTest, 3, 0, 1},
      {"no test", u"x", 1, 0, nullptr, 4, 0, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.sendPdf != nullptr) {
      hostemu::set_env(u"QUORNASENDPDF", row.sendPdf);
    } else {
      // The rows share one environment, so a null must actively unset the variable: the third row
      // would otherwise still see the "yes" of the second.
      hostemu::unset_env(u"QUORNASENDPDF");
    }
    PDFSetSignDecisionForTesting(row.enabled, row.always, row.test, row.mode);
    g_testCalls = 0;
    EXPECT_EQ(PDFNeedSign(), row.expected);
    // The result alone cannot separate some rows: "failing test" and "no test" both give 0, but
    // the first ran its callback once.
    EXPECT_EQ(g_testCalls, row.testCalls);
  }
}

TEST_F(SignArgsTest, AConfigurationWithANameOrAPasswordIsUsable) {
  struct Case {
    const char* name;
    const char16_t* user;
    const char16_t* password;
    int32_t expected;
  };
  static const Case cases[] = {
      {"both", u"/certs/me.p12", u"pw", 1},
      {"name without password", u"/certs/me.p12", u"", 1},
      {"password without name", u"", u"pw", 1},
      {"neither", u"", u"", 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The checks below expect a journal of zero or one entries, so nothing may carry over from the
    // row before.
    FreshHost();
    SetSessionText(u"userOrFile", row.user);
    SetSessionText(u"password", row.password);
    EXPECT_EQ(pdfCanSign(), row.expected);
    // A usable configuration is accepted silently; only a refusal is journalled, and the remaining
    // checks are for that entry.
    if (row.expected == 1) {
      EXPECT_TRUE(hostemu::journal().empty());
      continue;
    }
    // This must be an ASSERT: it leaves the test on a mismatch, before the index below could reach
    // into an empty journal.
    ASSERT_EQ(hostemu::journal().size(), 1u);
    const auto& entry = hostemu::journal()[0];
    EXPECT_EQ(entry.text, u"pdfCanSign Failed  - userIsEmpty True PassWordIsEmpty True");
    EXPECT_EQ(entry.level, 5);
    EXPECT_EQ(entry.unit, std::u16string(u"winpdf"));
    EXPECT_EQ(entry.function, std::u16string(u"pdfCanSign"));
  }
}

TEST_F(SignArgsTest, WithoutSessionHandlesNothingIsUsable) {
  // A failed lookup has to count as an empty text: the message reports both values as empty, just
  // as in the "neither" row above.
  hostemu::fail_next("sqlSessionGetString", 2);
  EXPECT_EQ(pdfCanSign(), 0);
  EXPECT_EQ(TextsOf(u"pdfCanSign"), Words{u"pdfCanSign Failed  - userIsEmpty True PassWordIsEmpty True"});
}

TEST_F(SignArgsTest, InitAndCanSignReadsLineOne) {
  struct Case {
    const char* name;
    std::vector<hostemu::CompcertRow> rows;
    int32_t expected;
    size_t canSignEntries;
  };
  const Case cases[] = {
      {"line 1 with a certificate", {Row(1, u"/certs/me.p12", u"pw-one", 2)}, 1, 0},
      {"line 2 only: line 1 is empty", {Row(2, u"/certs/me.p12", u"pw-one", 2)}, 0, 1},
      {"no row", {}, 0, 1},
      {"initialisation fails", {Row(1, u"/certs/me.p12", u"not encrypted", 1)}, 0, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FreshHost();
    Secret(u"pw-one");
    for (const auto& compcert : row.rows) Insert(compcert);
    EXPECT_EQ(PDFInitAndCanSign(), row.expected);
    EXPECT_EQ(TextsOf(u"pdfCanSign").size(), row.canSignEntries);
  }
}

TEST_F(SignArgsTest, TheMailPasswordSourceGivesNone) {
  char16_t buffers[6][kUserPasswordChars];
  // The buffers start with visible text, so one that the call leaves untouched fails the check
  // below. No terminator is copied, which is enough because only the first character is read.
  for (auto& buffer : buffers) std::u16string(u"left over").copy(buffer, 10);
  EXPECT_EQ(PDFGetMailPassword(buffers[0], buffers[1], buffers[2], buffers[3], buffers[4], buffers[5]), 0);
  for (const auto& buffer : buffers) EXPECT_EQ(buffer[0], u'\0');

  // Beside the two upper-case words stand near misses in case, blanks and length, and all of them
  // must give the same empty password.
  static const char16_t* const sends[] = {nullptr, u"MAIL", u"AMAIL", u"mail", u"Amail", u"MAIL ", u" AMAIL",
                                          u"MAILX", u"",    u"PRINT"};
  // The address is kept because every later call must return this same buffer, which lets the loop
  // put stale text into it beforehand.
  const char16_t* first = PDFGetUserPassword();
  for (const char16_t* send : sends) {
    SCOPED_TRACE(send == nullptr ? "not set" : Narrow(send));
    if (send != nullptr) {
      hostemu::set_env(u"QUORNASEND", send);
    } else {
      hostemu::unset_env(u"QUORNASEND");
    }
    // Whatever an earlier caller left in the buffer, each call starts it empty.
    std::u16string(u"stale").copy(const_cast<char16_t*>(first), 6);
    const char16_t* password = PDFGetUserPassword();
    EXPECT_EQ(password, first);
    EXPECT_EQ(std::u16string(password), u"");
  }
}

TEST_F(SignArgsTest, UnsignedArgumentsAreFontsAndTheMessageFile) {
  struct Case {
    const char* name;
    int64_t embedFonts;  // configuration 218; -1: not set (default 1)
    Words expected;      // without the message-file pair
    Words entries;       // without the message-file entry
  };
  static const Case cases[] = {
      {"default embeds fonts", -1, {u"-embed-fonts"}, {u"Adding arguments for -embed-fonts"}},
      {"embedFonts 2", 2, {u"-embed-fonts"}, {u"Adding arguments for -embed-fonts"}},
      {"embedFonts 0", 0, {}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FreshHost();
    // A row with -1 leaves the setting untouched, so the default itself is tested and not a
    // written 1.
    if (row.embedFonts >= 0) hostemu::set_config_int(218, row.embedFonts);
    // Mailed, with an empty signing configuration: neither changes the unsigned list.
    hostemu::set_env(u"QUORNASEND", u"MAIL");
    hostemu::set_env(u"QUORNASENDPDF", u"1");
    ASSERT_EQ(PDFInit(0), 1);
    // Cleared after PDFInit so that the level check at the end covers only what building the
    // arguments wrote.
    hostemu::clear_journal();
    Words expected = row.expected;
    // The message file's name is known only at run time, so this pair is added here and not in the
    // static table. It comes last, after the fonts.
    expected.insert(expected.end(), {u"-msg-file", MessageFile()});
    Words entries = row.entries;
    entries.push_back(MsgFileEntry());
    EXPECT_EQ(SignArgs(), expected);
    EXPECT_EQ(TextsOf(u"PDFAddSignArgs"), entries);
    // pdfCanSign is not asked when no signing is decided.
    EXPECT_TRUE(TextsOf(u"pdfCanSign").empty());
    for (const auto& entry : hostemu::journal()) EXPECT_EQ(entry.level, 1);
  }
}

// The signing rows, with the decision switched on through the test-only setter.
class SigningRowsTest : public SignArgsTest {
 protected:
  void SetUp() override {
    SignArgsTest::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no row runs without its
    // folder or an initialised module.
    ASSERT_FALSE(dir_.path().empty());
    certificate_ = dir_.path() / "me.p12";
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // a test fetches the file.
    std::ofstream(certificate_) << "certificate bytes";
    ASSERT_EQ(PDFInit(0), 1);  // no row: locates the converter, embedFonts 1
    SignAlways();
    // The session texts are set after PDFInit, so the rows see these values whatever
    // initialisation left there.
    SetSessionText(u"userOrFile", Certificate().c_str());
    SetSessionText(u"password", u"cert-secret");
    SetSessionText(u"signSvc", u"https://sign.example");
    SetSessionText(u"cpdfSvc", u"https://cpdf.example");
    Secret(u"cert-secret");
    hostemu::clear_journal();
  }
  std::u16string Certificate() const { return Wide(certificate_.string()); }
  // The copy's name, taken from the vector behind "-cert".
  static std::u16string CopyAfterCert(const Words& words) {
    // The bound keeps words[i + 1] inside the list, so a "-cert" in last place yields "<no copy>".
    // Whole words are compared: in "-cert-password", "cert-secret", "-cert", copy, the match is at
    // index 2 and index 3 is returned.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      if (words[i] == u"-cert") return words[i + 1];
    }
    return u"<no copy>";
  }

  testing_host::TempDirectory dir_;
  std::filesystem::path certificate_;
};

TEST_F(SigningRowsTest, EachSignTypeAddsItsArguments) {
  struct Case {
    const char* name;
    int64_t type;
    bool copy;  // a certificate copy follows "-cert"
    Words signing;
    Words entries;  // of the signing rows; "<copy>" stands for the copy's name
  };
  // SIGN_FILE writes its password entry and then the same SIGN_STORE entry as the store row. The
  // password itself goes into the arguments, while the journal shows only "***", or the field
  // names for SIGN_COMSIGN.
  static const Case cases[] = {
      {"file: password, then certificate", SIGN_FILE, true, {u"-cert-password", u"cert-secret", u"-cert"},
       {u"Adding arguments for SIGN_FILE: -cert-password ***", u"Adding arguments for SIGN_STORE: -cert <copy>"}},
      {"store: certificate only", SIGN_STORE, true, {u"-cert"}, {u"Adding arguments for SIGN_STORE: -cert <copy>"}},
      {"remote service", SIGN_COMSIGN, false,
       {u"-comsign", u"", u"cert-secret", u"https://sign.example", u"https://cpdf.example"},
       {u"Adding arguments for SIGN_COMSIGN: -comsign userOrFile password signSvc cpdfSvc"}},
      {"no sign type", 0, false, {}, {}},
      {"unknown sign type", 7, false, {}, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    SetSignType(row.type);
    Words signing = row.signing;
    if (row.type == SIGN_COMSIGN) signing[1] = Certificate();  // userOrFile is the service's user here
    const Words words = SignArgs();
    std::u16string copy;
    if (row.copy) {
      // The copy's name cannot be known beforehand, so it is taken from the result and then proved
      // by its content and by differing from the original.
      copy = CopyAfterCert(words);
      signing.push_back(copy);
      // The fetched copy holds the certificate and is left for the host to remove.
      std::ifstream in(Narrow(copy));
      std::string content;
      std::getline(in, content);
      EXPECT_EQ(content, "certificate bytes");
      EXPECT_NE(copy, Certificate());
    }
    Words expected = signing;
    expected.insert(expected.end(), {u"-embed-fonts", u"-msg-file", MessageFile()});
    EXPECT_EQ(words, expected);

    Words entries;
    for (const auto& text : row.entries) {
      // Six is the length of "<copy>": the marker is cut off the end and the real name put in its
      // place. Texts without the marker stay as they are.
      entries.push_back(text.ends_with(u"<copy>") ? text.substr(0, text.size() - 6) + copy : text);
    }
    entries.insert(entries.end(), {u"Adding arguments for -embed-fonts", MsgFileEntry()});
    EXPECT_EQ(TextsOf(u"PDFAddSignArgs"), entries);
  }
}

// "-cert" is added before the fetch, so a failure leaves it as the last word, and neither the
// fonts nor the message-file arguments follow. For SIGN_FILE the list stops at three words.
TEST_F(SigningRowsTest, AFailedFetchEndsTheListAtCert) {
  struct Case {
    const char* name;
    int64_t type;
    Words expected;
    Words entries;
  };
  static const Case cases[] = {
      {"file", SIGN_FILE, {u"-cert-password", u"cert-secret", u"-cert"},
       {u"Adding arguments for SIGN_FILE: -cert-password ***"}},
      {"store", SIGN_STORE, {u"-cert"}, {}},
  };
  // Set once for both rows, since the loop clears only the journal and changes only the sign type.
  SetSessionText(u"userOrFile", (Certificate() + u".missing").c_str());
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    hostemu::clear_journal();
    SetSignType(row.type);
    EXPECT_EQ(SignArgs(), row.expected);
    EXPECT_EQ(TextsOf(u"PDFAddSignArgs"), row.entries);
    EXPECT_EQ(EntriesWith(u"Failed to copy certificate ").size(), 1u);
  }
}

TEST_F(SigningRowsTest, AnUnusableConfigurationAddsNoSigningArguments) {
  // The decision stays on and the type is valid, so the two empty texts alone stop the signing.
  // Unlike after a failed fetch, the fonts and message-file arguments still follow.
  SetSignType(SIGN_FILE);
  SetSessionText(u"userOrFile", u"");
  SetSessionText(u"password", u"");
  EXPECT_EQ(SignArgs(), (Words{u"-embed-fonts", u"-msg-file", MessageFile()}));
  EXPECT_EQ(TextsOf(u"pdfCanSign"), Words{u"pdfCanSign Failed  - userIsEmpty True PassWordIsEmpty True"});
  EXPECT_EQ(TextsOf(u"PDFAddSignArgs"), (Words{u"Adding arguments for -embed-fonts", MsgFileEntry()}));
}

}  // namespace
