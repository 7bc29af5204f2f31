// PDF initialisation against the stand-in host and a real SQLite database.
#include <gtest/gtest.h>

#include <filesystem>

#include "host_fixture.h"
#include "platform/platform.h"
#include "winpdf/winpdf.h"

namespace {

using testing_host::HostTest;

// Gives a text of an exact length whose letters depend on their position. The cycle of 26 does not
// divide 100, so a password put together from its parts in the wrong order would not match.
std::u16string Letters(size_t count) {
  std::u16string text;
  for (size_t i = 0; i < count; ++i) text += static_cast<char16_t>(u'a' + i % 26);
  return text;
}

// The stand-in's encrypted form of n ASCII characters has 1 + ceil(4 * (28 + n) / 3) characters.
size_t EncryptedLength(size_t plain) { return 1 + (4 * (28 + plain) + 2) / 3; }

// Adds no set-up of its own: rows, environment and injected failures have to be in place before
// PDFInit, so each test calls it itself.
class SettingsTest : public HostTest {};

// Whatever the storage state, the two columns are joined and the plain password ends up in the
// session. Only a plain row (2) changes in the database: it is written back encrypted and marked
// 1. Encrypted and legacy rows stay as they were.
TEST_F(SettingsTest, MakesThePasswordPlainForEveryStorageState) {
  struct Case {
    const char* name;
    int64_t cash;
    std::u16string plain;
    size_t firstPart;  // characters of the stored form in PASSWORD, the rest in PASSWORD2
  };
  // The stored form of each state: encrypted (1), plain (2), the legacy coding (anything else).
  static const Case cases[] = {
      {"encrypted, one part", 1, u"Secret-1", 0},     {"encrypted, two parts", 1, u"Secret-1", 30},
      {"plain, one part", 2, u"Plain#pw", 0},         {"plain, two parts", 2, u"Plain#pw", 3},
      {"legacy 0, one part", 0, u"Legacy9z", 0},      {"legacy 0, two parts", 0, u"Legacy9z", 4},
      {"legacy 3", 3, u"Other7", 0},                  {"legacy -1", -1, u"Minus5", 2},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each pass needs an empty host, or the row and session values of the pass before would still
    // be there.
    FreshHost();
    Secret(row.plain);

    // Only 1 and 2 are told apart; 0, 3 and -1 all take the legacy coding.
    std::u16string stored = row.cash == 1 ? Encrypt(row.plain) : row.cash == 2 ? row.plain : hostemu::legacy_code(row.plain);
    auto compcert = Row(2, u"C:\\certs\\me.p12", stored, row.cash);
    // 0 means that the text is not split. With 3, "Plain#pw" is stored as "Pla" and "in#pw".
    if (row.firstPart != 0) {
      compcert.password = stored.substr(0, row.firstPart);
      compcert.password2 = stored.substr(row.firstPart);
    }
    Insert(compcert);

    ASSERT_EQ(PDFInit(1), 1);
    EXPECT_EQ(SessionText(u"password"), row.plain);
    EXPECT_EQ(SessionText(u"userOrFile"), u"C:\\certs\\me.p12");
    EXPECT_EQ(SessionInt(u"INIT"), 1);

    const auto after = Stored();
    if (row.cash == 2) {
      EXPECT_EQ(after.cash, 1);
      // The parts are joined before decrypting, because neither half is a complete encrypted text.
      EXPECT_EQ(Decrypt(after.password + after.password2), row.plain);
      // The next initialisation decrypts what was written back.
      ASSERT_EQ(PDFInit(1), 1);
      EXPECT_EQ(SessionText(u"password"), row.plain);
    } else {
      EXPECT_EQ(after.cash, row.cash);
      EXPECT_EQ(after.password + after.password2, stored);
    }
  }
}

// An empty password skips the cipher in both directions, so a row marked 2 is not turned into 1.
// It still replaces the earlier session value, whereas a missing row leaves that value alone.
TEST_F(SettingsTest, EmptyPasswordIsNeitherDecryptedNorEncrypted) {
  for (int64_t cash : {1, 2}) {
    SCOPED_TRACE(cash);
    FreshHost();
    Insert(Row(2, u"cert", u"", cash));
    SetSessionText(u"password", u"earlier");
    ASSERT_EQ(PDFInit(1), 1);
    EXPECT_EQ(SessionText(u"password"), u"");
    EXPECT_EQ(Stored().cash, cash);
  }
}

TEST_F(SettingsTest, OnlyAZeroFlagSelectsLineOne) {
  Insert(Row(1, u"line-one", u"", 2));
  Insert(Row(2, u"line-two", u"", 2));
  struct Case {
    int32_t flag;
    const char16_t* file;
  };
  static const Case cases[] = {{0, u"line-one"}, {1, u"line-two"}, {-1, u"line-two"}, {7, u"line-two"}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.flag);
    ASSERT_EQ(PDFInit(row.flag), 1);
    EXPECT_EQ(SessionText(u"userOrFile"), row.file);
  }
}

// The plain lengths are picked to hit the edges of the two columns. For 46 characters the formula
// gives 1 + 298 / 3 = 100, which just fills PASSWORD. 47 gives 1 + 302 / 3 = 101, so one character
// spills over, and 121 gives 1 + 598 / 3 = 200, which fills both columns.
TEST_F(SettingsTest, WritesTheEncryptedFormBackInPartsOfAHundred) {
  struct Case {
    const char* name;
    size_t plain;
    size_t second;  // characters expected in PASSWORD2
  };
  static const Case cases[] = {{"100 characters", 46, 0}, {"101 characters", 47, 1}, {"200 characters", 121, 100}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(EncryptedLength(row.plain), 100 + row.second);
    FreshHost();
    const std::u16string plain = Letters(row.plain);
    Secret(plain);
    // The plain text is split at 100 as well: 121 characters are stored as 100 and 21.
    auto compcert = Row(2, u"cert", plain.substr(0, std::min<size_t>(100, plain.size())), 2);
    if (plain.size() > 100) compcert.password2 = plain.substr(100);
    Insert(compcert);

    ASSERT_EQ(PDFInit(1), 1);
    const auto after = Stored();
    EXPECT_EQ(after.cash, 1);
    EXPECT_EQ(after.password.size(), 100u);
    EXPECT_EQ(after.password2.size(), row.second);
    EXPECT_EQ(SessionText(u"password"), plain);

    // Blanked so that the second initialisation has to decrypt the two stored parts; the value
    // left from the first would hide a failure.
    SetSessionText(u"password", u"");
    ASSERT_EQ(PDFInit(1), 1);
    EXPECT_EQ(SessionText(u"password"), plain);
  }
}

// 122 characters encrypt to 1 + 602 / 3 = 201, one more than the two columns hold. This does not
// fail the initialisation: the session gets its password, the row stays plain and marked 2, and
// only a level 5 entry tells of it.
TEST_F(SettingsTest, AnEncryptedFormTooLongForTheColumnsIsNotWrittenBack) {
  const std::u16string plain = Letters(122);
  ASSERT_GT(EncryptedLength(plain.size()), 200u);
  Secret(plain);
  auto compcert = Row(2, u"cert", plain.substr(0, 100), 2);
  compcert.password2 = plain.substr(100);
  Insert(compcert);

  ASSERT_EQ(PDFInit(1), 1);
  EXPECT_EQ(SessionText(u"password"), plain);
  const auto after = Stored();
  EXPECT_EQ(after.cash, 2);
  EXPECT_EQ(after.password + after.password2, plain);
  const auto entries = EntriesWith(u"encrypted password is too long to store");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 5);
}

// A cipher failure must leave no trace but its journal entry and the missing INIT: the row, the
// session's file name and the host's current algorithm are all as before. The file name keeps its
// earlier value because the password is dealt with before the session is written.
TEST_F(SettingsTest, CipherFailuresFailTheInitialisationAndPutTheAlgorithmBack) {
  struct Case {
    const char* name;
    int64_t cash;
    const char* failing;  // the host operation made to fail, or null for a foreign text
    const char16_t* entry;
  };
  static const Case cases[] = {
      {"cannot decrypt a foreign text", 1, nullptr, u"can't decrypt password"},
      {"decryption refused", 1, "crypt_buffer_decrypt", u"can't decrypt password"},
      {"encryption refused", 2, "crypt_buffer_crypt", u"can't encrypt password"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FreshHost();
    // With no operation to fail, the stored text itself is the cause, as it was never encrypted.
    // The second row stores a properly encrypted text, so there only the injected refusal can make
    // decryption fail.
    const std::u16string stored = row.cash == 1 && row.failing == nullptr ? u"Gnot-really-encrypted" :
                                  row.cash == 1 ? Encrypt(u"pw-1") : u"pw-2";
    Secret(u"pw-1");
    Secret(u"pw-2");
    Insert(Row(2, u"new-file", stored, row.cash));
    SetSessionText(u"userOrFile", u"earlier");
    *sqlSessionGetInteger(u"PDFFUNC", u"INIT") = 1;
    // A known starting value, so that an algorithm left switched by the failed call shows in the
    // check below.
    crypt_set_algorithm(1);
    // Armed last, so that no call of the set-up can use up the failure.
    if (row.failing != nullptr) hostemu::fail_next(row.failing);

    EXPECT_EQ(PDFInit(1), 0);
    EXPECT_EQ(crypt_current_algorithm(), 1);
    // INIT was set to 1 above, so a failed initialisation also withdraws an earlier success.
    EXPECT_FALSE(SessionHas(u"INIT"));
    EXPECT_EQ(SessionText(u"userOrFile"), u"earlier");
    const auto after = Stored();
    EXPECT_EQ(after.cash, row.cash);
    EXPECT_EQ(after.password, stored);
    const auto entries = EntriesWith(row.entry);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 5);
    EXPECT_EQ(entries[0].unit, std::u16string(u"winpdf"));
    EXPECT_EQ(entries[0].function, std::u16string(u"pdfSetUserPassByDb"));
  }
}

// One column that is too wide makes the whole row unreadable. Nothing of it reaches the session,
// not even the columns that would fit, and the earlier file name stays.
TEST_F(SettingsTest, ARowTheHostCannotReadFailsTheInitialisation) {
  struct Case {
    const char* name;
    const char* column;  // made wider than its width
    int32_t flag;
    const char16_t* fetchedColumn;  // its place in the SELECT, as the host's error names it
  };
  static const Case cases[] = {
      {"certificate name, line 2", "EXTFILENAME", 1, u"1"},
      {"second service address, line 1", "WSADDRESS1", 0, u"6"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FreshHost();
    Secret(u"unread-pw");
    InsertTooWide(row.flag != 0 ? 2 : 1, row.column, "unread-pw");
    SetSessionText(u"userOrFile", u"earlier");
    *sqlSessionGetInteger(u"PDFFUNC", u"INIT") = 1;

    EXPECT_EQ(PDFInit(row.flag), 0);
    EXPECT_FALSE(SessionHas(u"INIT"));
    EXPECT_FALSE(SessionHas(u"signType"));
    EXPECT_EQ(SessionText(u"userOrFile"), u"earlier");
    // Not read, so not encrypted and written back either.
    EXPECT_EQ(Stored(row.flag != 0 ? 2 : 1).cash, 2);
    // The failed read is reported once, with the host's own error text appended after "Error:".
    ASSERT_EQ(hostemu::journal().size(), 1u);
    const auto& entry = hostemu::journal()[0];
    EXPECT_EQ(entry.level, 5);
    EXPECT_EQ(entry.function, std::u16string(u"pdfSetUserPassByDb"));
    const std::u16string line = row.flag != 0 ? u"2" : u"1";
    EXPECT_EQ(entry.text, u"can't read the signing configuration of line " + line +
                              u". Error: sql_prep: column " + row.fetchedColumn +
                              u" holds 200 characters, more than its width 127; nothing was fetched");
  }
}

// The flag for the remote service is looked at first, so "Y" wins even when the name is a path.
// Without it, a slash or backslash anywhere means a file, and everything else, the empty name
// included, means the store. Only a capital Y counts.
TEST_F(SettingsTest, ChoosesTheSignType) {
  struct Case {
    const char* name;
    const char16_t* testcert;
    const char16_t* file;
    int64_t signType;
  };
  static const Case cases[] = {
      {"remote service, path", u"Y", u"C:\\certs\\a.p12", SIGN_COMSIGN},
      {"remote service, user name", u"Y", u"someone", SIGN_COMSIGN},
      {"slash", u"N", u"certs/a.p12", SIGN_FILE},
      {"backslash", u"N", u"certs\\a.p12", SIGN_FILE},
      {"name only", u"N", u"a.p12", SIGN_STORE},
      {"empty", u"", u"", SIGN_STORE},
      {"lower-case y is no remote service", u"y", u"name", SIGN_STORE},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FreshHost();
    auto compcert = Row(2, row.file, u"", 2);
    compcert.testcert = row.testcert;
    compcert.wsaddress = u"https://sign.example/a";
    compcert.wsaddress1 = u"https://sign.example/b";
    Insert(compcert);
    // Every row carries both addresses, but only the remote service may copy them. These markers
    // show that the other sign types leave the session's addresses alone.
    SetSessionText(u"signSvc", u"kept-a");
    SetSessionText(u"cpdfSvc", u"kept-b");

    ASSERT_EQ(PDFInit(1), 1);
    EXPECT_EQ(PDFGetSignType(), row.signType);
    EXPECT_EQ(SessionText(u"userOrFile"), row.file);
    const bool remote = row.signType == SIGN_COMSIGN;
    EXPECT_EQ(SessionText(u"signSvc"), remote ? u"https://sign.example/a" : u"kept-a");
    EXPECT_EQ(SessionText(u"cpdfSvc"), remote ? u"https://sign.example/b" : u"kept-b");
  }
}

TEST_F(SettingsTest, AUserWithoutARowKeepsTheEarlierSessionValues) {
  SetSessionText(u"userOrFile", u"earlier-file");
  SetSessionText(u"password", u"earlier-pw");
  *sqlSessionGetInteger(u"PDFFUNC", u"signType") = SIGN_FILE;
  Insert(Row(1, u"only-line-one", u"", 2));

  ASSERT_EQ(PDFInit(1), 1);
  EXPECT_EQ(SessionText(u"userOrFile"), u"earlier-file");
  EXPECT_EQ(SessionText(u"password"), u"earlier-pw");
  EXPECT_EQ(PDFGetSignType(), SIGN_FILE);
  EXPECT_EQ(SessionInt(u"INIT"), 1);
  EXPECT_EQ(SessionInt(u"embedFonts"), 1);
  EXPECT_NE(std::u16string(PDFConverterPath()), u"");
}

// Read again on each initialisation, unlike the converter and server values. A configured 0 is
// kept as 0, and a missing entry gives 1.
TEST_F(SettingsTest, EmbedFontsComesFromConfigurationInteger218) {
  Insert(Row(2, u"cert", u"", 2));
  hostemu::set_config_int(218, 0);
  ASSERT_EQ(PDFInit(1), 1);
  EXPECT_EQ(SessionInt(u"embedFonts"), 0);
  hostemu::unset_config_int(218);
  ASSERT_EQ(PDFInit(1), 1);
  EXPECT_EQ(SessionInt(u"embedFonts"), 1);
}

// Here the return value and the absent INIT are the only signs of failure, since nothing is
// logged.
TEST_F(SettingsTest, NoSessionHandleFailsWithoutAnEntry) {
  Insert(Row(2, u"cert", u"", 2));
  hostemu::fail_next("sqlSessionGetString");
  EXPECT_EQ(PDFInit(1), 0);
  EXPECT_FALSE(SessionHas(u"INIT"));
  EXPECT_TRUE(hostemu::journal().empty());
}

// Builds the text from the returned length, so it doesn't depend on a terminator. The + 1 keeps
// the trailing separator, and a file name can be appended directly. Without a separator, rfind's
// npos wraps to 0 and the result is empty.
std::u16string ExecutableDirectory() {
  char16_t path[2048];
  const uint32_t length = platform::executable_path(path, 2048);
  std::u16string text(path, length);
  return text.substr(0, text.rfind(platform::kPathSeparator) + 1);
}

TEST_F(SettingsTest, LocatesTheConverterBesideTheHostOncePerLoad) {
  Insert(Row(2, u"cert", u"", 2));
  hostemu::set_env(u"RENDOXSERVERURL", u"https://render.example");
  hostemu::set_env(u"RENDOXSERVERPORT", u"8443");
  ASSERT_EQ(PDFInit(1), 1);
  const std::u16string converter = PDFConverterPath();
  const std::u16string messageFile = PDFMessageFileName();
  EXPECT_EQ(converter, ExecutableDirectory() + u"RendoxClient.exe");
  EXPECT_EQ(std::u16string(PDFServerUrl()), u"https://render.example");
  EXPECT_EQ(std::u16string(PDFServerPort()), u"8443");
  EXPECT_FALSE(messageFile.empty());

  // Each matching call adds 1, as the comparison converts to 0 or 1. The first initialisation
  // makes three such checks, and a repeated one must make none.
  int checks = 0;
  for (const auto& call : hostemu::call_log()) checks += call.name == "IsamCheckExecutable";
  EXPECT_EQ(checks, 3);

  // Later changes of the environment take effect only in a new load.
  hostemu::unset_env(u"RENDOXSERVERURL");
  hostemu::set_env(u"RENDOXSERVERPORT", u"9");
  // Emptied so that the loop at the end sees only the calls of the second initialisation.
  hostemu::clear_call_log();
  ASSERT_EQ(PDFInit(1), 1);
  EXPECT_EQ(std::u16string(PDFConverterPath()), converter);
  EXPECT_EQ(std::u16string(PDFMessageFileName()), messageFile);
  EXPECT_EQ(std::u16string(PDFServerPort()), u"8443");
  for (const auto& call : hostemu::call_log()) EXPECT_NE(call.name, "IsamCheckExecutable");
}

// What counts is whether the variable exists, not what it holds. A variable set to nothing reads
// back as an empty string, and one that is not set as a null pointer, so callers must tell the two
// apart.
TEST_F(SettingsTest, AnEmptyServerUrlStillChoosesTheClient) {
  hostemu::set_env(u"RENDOXSERVERURL", u"");
  ASSERT_EQ(PDFInit(1), 1);
  EXPECT_EQ(std::u16string(PDFConverterPath()), ExecutableDirectory() + u"RendoxClient.exe");
  EXPECT_EQ(std::u16string(PDFServerUrl()), u"");
  EXPECT_EQ(PDFServerPort(), nullptr);
}

// A port alone does not bring in the client.
TEST_F(SettingsTest, WithoutAServerUrlTheLocalConverterIsChosen) {
  hostemu::set_env(u"RENDOXSERVERPORT", u"8443");
  ASSERT_EQ(PDFInit(0), 1);
  EXPECT_EQ(std::u16string(PDFConverterPath()), ExecutableDirectory() + u"Rendox.exe");
  EXPECT_EQ(PDFServerUrl(), nullptr);
}

// The row is read before the converter is located, so a password that can't be decrypted stops the
// initialisation while the converter's path is still empty. Nothing is fixed for the load yet, and
// the next call takes the environment as it is then.
TEST_F(SettingsTest, AFailedInitialisationLeavesTheConverterForALaterOne) {
  Insert(Row(2, u"cert", u"Gnot-encrypted", 1));
  ASSERT_EQ(PDFInit(1), 0);
  EXPECT_EQ(std::u16string(PDFConverterPath()), u"");

  hostemu::set_env(u"RENDOXSERVERURL", u"https://later.example");
  ASSERT_EQ(PDFInit(0), 1);  // line 1: no row, so no password to decrypt
  EXPECT_EQ(std::u16string(PDFServerUrl()), u"https://later.example");
}

TEST_F(SettingsTest, WithoutAMessageFileNameNothingIsLocatedUntilALaterInitialisation) {
  Insert(Row(2, u"cert", u"", 2));
  hostemu::set_env(u"RENDOXSERVERURL", u"https://first.example");
  // Refuses just the next request, so the second initialisation below gets its name.
  hostemu::fail_next("sql_tmpfile");
  EXPECT_EQ(PDFInit(1), 0);
  EXPECT_FALSE(SessionHas(u"INIT"));
  EXPECT_EQ(std::u16string(PDFConverterPath()), u"");
  EXPECT_EQ(std::u16string(PDFMessageFileName()), u"");
  EXPECT_EQ(PDFServerUrl(), nullptr);
  // The message file's name is obtained before any executable is checked. Without it, the path,
  // the name and the server URL all stay unset together.
  for (const auto& call : hostemu::call_log()) EXPECT_NE(call.name, "IsamCheckExecutable");
  ASSERT_EQ(hostemu::journal().size(), 1u);
  const auto& entry = hostemu::journal()[0];
  EXPECT_EQ(entry.level, 5);
  EXPECT_EQ(entry.function, std::u16string(u"PDFLocateConverter"));
  EXPECT_EQ(entry.text, u"no temporary name for the message file. Error: no temporary name: refused by the host");

  // The next initialisation of the load locates the converter with what holds by then.
  hostemu::set_env(u"RENDOXSERVERURL", u"https://later.example");
  ASSERT_EQ(PDFInit(1), 1);
  EXPECT_EQ(std::u16string(PDFConverterPath()), ExecutableDirectory() + u"RendoxClient.exe");
  EXPECT_NE(std::u16string(PDFMessageFileName()), u"");
  EXPECT_EQ(std::u16string(PDFServerUrl()), u"https://later.example");
}

// A length of 0 is how the call reports that the path could not be read.
uint32_t NoExecutablePath(char16_t*, uint32_t) { return 0; }

class UnlocatedTest : public HostTest {};

// Shows the order of the steps: the row's values are written first, then the converter is located,
// and the font setting and INIT come last. A failure in the middle leaves the first in the
// session, never reaches embedFonts and removes an INIT set earlier.
TEST_F(UnlocatedTest, AnUnreadableExecutablePathLeavesNothingLocated) {
  platform::SystemCallOverride<uint32_t (*)(char16_t*, uint32_t)> broken(&platform::SystemCalls::executable_path,
                                                                         &NoExecutablePath);
  Insert(Row(2, u"file/path", u"", 2));
  *sqlSessionGetInteger(u"PDFFUNC", u"INIT") = 1;
  EXPECT_EQ(PDFInit(1), 0);
  EXPECT_FALSE(SessionHas(u"INIT"));
  EXPECT_FALSE(SessionHas(u"embedFonts"));
  EXPECT_EQ(std::u16string(PDFConverterPath()), u"");
  EXPECT_EQ(SessionText(u"userOrFile"), u"file/path");  // written before the converter step
  EXPECT_TRUE(hostemu::journal().empty());
}

}  // namespace
