// Session values, environment values, configuration, system constants, server values, the last
// error and the host's messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "tovrin.h"
#include "vltredis.h"
#include "test_system.h"

namespace {

// Checks the values the emulator hands to a module: session integers and strings, environment,
// configuration, system constants, server values, error texts and messages. A test puts a value in
// through the hostemu control calls, or through errno and the process environment, and reads it
// back through the host functions. All of it is state shared across the process, so each test
// begins with hostemu::reset(), and several call it again to show that it drops what was set. Much
// of the checking concerns how long a returned pointer stays valid and how an empty or zero value
// differs from one that is not set.
class Values : public ::testing::Test {
 protected:
  void SetUp() override { hostemu::reset(); }
};

TEST_F(Values, SessionIntegersAreCreatedOnFirstUseAndErased) {
  // Asking must not create the entry; only the Get call below does that, with the value 0.
  EXPECT_EQ(sqlSessionContainsInteger(u"PDFFUNC", u"INIT"), 0);
  EXPECT_EQ(sqlSessionEraseInteger(u"PDFFUNC", u"INIT"), 0);  // erasing nothing is harmless

  int64_t* init = sqlSessionGetInteger(u"PDFFUNC", u"INIT");
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(*init, 0);
  EXPECT_NE(sqlSessionContainsInteger(u"PDFFUNC", u"INIT"), 0);
  *init = 1;
  // Callers may keep the pointer and write through it, so a later Get has to return the same
  // address and not a copy.
  EXPECT_EQ(sqlSessionGetInteger(u"PDFFUNC", u"INIT"), init);  // the same integer each time
  EXPECT_EQ(*sqlSessionGetInteger(u"PDFFUNC", u"INIT"), 1);

  // Group and name both count.
  EXPECT_EQ(*sqlSessionGetInteger(u"OTHER", u"INIT"), 0);
  EXPECT_EQ(*sqlSessionGetInteger(u"PDFFUNC", u"signType"), 0);

  // From here on init is not used again, as its integer has been erased; the entry of the same
  // name under OTHER must survive.
  sqlSessionEraseInteger(u"PDFFUNC", u"INIT");
  EXPECT_EQ(sqlSessionContainsInteger(u"PDFFUNC", u"INIT"), 0);
  EXPECT_NE(sqlSessionContainsInteger(u"OTHER", u"INIT"), 0);
  EXPECT_EQ(*sqlSessionGetInteger(u"PDFFUNC", u"INIT"), 0);  // created anew after the erase

  hostemu::reset();
  EXPECT_EQ(sqlSessionContainsInteger(u"OTHER", u"INIT"), 0);
}

TEST_F(Values, SessionStringsAreOwnedBySessionAndCanFail) {
  HostString user = sqlSessionGetString(u"PDFFUNC", u"userOrFile");
  ASSERT_NE(user, nullptr);
  EXPECT_NE(CPStringEmpty(user), 0);
  CPStringSet(user, u"/certs/a.pfx");
  // The session keeps the handle, so a second call gives the same one with its text, and the test
  // deletes none of them.
  EXPECT_EQ(sqlSessionGetString(u"PDFFUNC", u"userOrFile"), user);
  EXPECT_EQ(std::u16string(CPStringGet(sqlSessionGetString(u"PDFFUNC", u"userOrFile"))),
            u"/certs/a.pfx");
  EXPECT_NE(sqlSessionGetString(u"PDFFUNC", u"password"), user);

  // One armed failure costs one call: the next one returns the old handle, so the string itself
  // was not lost.
  hostemu::fail_next("sqlSessionGetString");
  EXPECT_EQ(sqlSessionGetString(u"PDFFUNC", u"userOrFile"), nullptr);
  EXPECT_EQ(sqlSessionGetString(u"PDFFUNC", u"userOrFile"), user);

  // Session strings do not consume the failures armed for the module's own handles.
  hostemu::fail_next("CPStringCreate");
  // signSvc has not been asked for before, so a new string is made while the failure is armed; the
  // null on the next line shows that the failure was still waiting.
  EXPECT_NE(sqlSessionGetString(u"PDFFUNC", u"signSvc"), nullptr);
  EXPECT_EQ(CPStringCreate(), nullptr);
}

TEST_F(Values, EnvironmentIsSeededFromTheProcessAndSetByTheControlApi) {
  // SetUp has already seeded the emulator, so a change to the process environment shows only after
  // the further reset below.
  ASSERT_TRUE(testing_host::SetEnvironment("HOSTEMU_RUNTIME_SEED", "Wert \xC3\xA4\xE2\x82\xAC"));
  ASSERT_TRUE(testing_host::UnsetEnvironment("HOSTEMU_RUNTIME_UNSET"));
  hostemu::reset();  // seeds anew
  const char16_t* seeded = IsamGetenv(u"HOSTEMU_RUNTIME_SEED");
  ASSERT_NE(seeded, nullptr);
  EXPECT_EQ(std::u16string(seeded), u"Wert ä€");
  EXPECT_EQ(IsamGetenv(u"HOSTEMU_RUNTIME_UNSET"), nullptr);
  EXPECT_EQ(IsamGetenv(nullptr), nullptr);

  hostemu::set_env(u"RENDOXSERVERURL", u"");
  const char16_t* empty = IsamGetenv(u"RENDOXSERVERURL");
  ASSERT_NE(empty, nullptr);  // an empty value is still a value
  EXPECT_EQ(std::u16string(empty), u"");

  hostemu::set_env(u"RENDOXSERVERPORT", u"8080");
  const char16_t* first = IsamGetenv(u"RENDOXSERVERPORT");
  // The pointer in first is held across the change, so the new value must not be written over the
  // old text.
  hostemu::set_env(u"RENDOXSERVERPORT", u"9090");
  const char16_t* second = IsamGetenv(u"RENDOXSERVERPORT");
  EXPECT_EQ(std::u16string(second), u"9090");
  EXPECT_EQ(std::u16string(first), u"8080");  // a text once given out stays as it was

  hostemu::unset_env(u"RENDOXSERVERPORT");
  EXPECT_EQ(IsamGetenv(u"RENDOXSERVERPORT"), nullptr);
  // This removes the name from the emulator alone; the process still has it, which is why the
  // reset below brings it back.
  hostemu::unset_env(u"HOSTEMU_RUNTIME_SEED");
  EXPECT_EQ(IsamGetenv(u"HOSTEMU_RUNTIME_SEED"), nullptr);

  hostemu::reset();
  // Holds only while the process running the tests has no RENDOXSERVERURL of its own, since the
  // reset seeds from there.
  EXPECT_EQ(IsamGetenv(u"RENDOXSERVERURL"), nullptr);
  EXPECT_EQ(std::u16string(IsamGetenv(u"HOSTEMU_RUNTIME_SEED")), u"Wert ä€");
  // Texts given out earlier outlive even a reset, so both old pointers can still be read.
  EXPECT_EQ(std::u16string(first), u"8080");
  EXPECT_EQ(std::u16string(seeded), u"Wert ä€");
}

TEST_F(Values, ConfigurationAndSystemConstants) {
  EXPECT_EQ(vltConfGetInt(218, 1, 0), 1);
  // A stored 0 must win over the default 1, so "not set" cannot be told by the value alone.
  hostemu::set_config_int(218, 0);
  EXPECT_EQ(vltConfGetInt(218, 1, 0), 0);
  // The smallest 64-bit value must come back unchanged, neither narrowed nor taken as a mark for
  // "not set".
  hostemu::set_config_int(218, INT64_MIN);
  EXPECT_EQ(vltConfGetInt(218, 1, 0), INT64_MIN);
  EXPECT_EQ(vltConfGetInt(219, 7, 0), 7);
  hostemu::unset_config_int(218);
  EXPECT_EQ(vltConfGetInt(218, 1, 0), 1);

  EXPECT_EQ(sysconst_get(u"NETFILESAUTH", 0), 0);
  hostemu::set_sysconst(u"NETFILESAUTH", 1);
  EXPECT_EQ(sysconst_get(u"NETFILESAUTH", 0), 1);
  // Names are matched by case, so the lower-case spelling gets the caller's default of 5.
  EXPECT_EQ(sysconst_get(u"netfilesauth", 5), 5);

  hostemu::set_config_int(218, 3);
  hostemu::reset();
  EXPECT_EQ(vltConfGetInt(218, 1, 0), 1);
  EXPECT_EQ(sysconst_get(u"NETFILESAUTH", 0), 0);
}

TEST_F(Values, ServerValuesFitTheCallersBufferOrAreNotWritten) {
  struct Row {
    const char* name;
    std::u16string value;
    int32_t expected;
  };
  // NetServerValue is given no size and works to a limit of 1024 elements: 1023 characters and the
  // terminator just fit, 1024 characters would need 1025.
  static const Row rows[] = {
      {"short", u"/srv/mail/", 1},
      {"empty", u"", 1},
      {"longest that fits", std::u16string(1023, u'm'), 1},
      {"one too long", std::u16string(1024, u'm'), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hostemu::set_server_value(u"SYSTEMMAIL", row.value);
    // One element more than the limit, so that a write past it shows at index 1024 instead of
    // damaging the stack.
    char16_t buffer[1025];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(NetServerValue(u"SYSTEMMAIL", buffer), row.expected);
    if (row.expected) {
      EXPECT_EQ(std::u16string(buffer), row.value);
    } else {
      // A value that does not fit is not cut short: the buffer keeps its old content.
      EXPECT_EQ(buffer[0], u'#');
    }
    EXPECT_EQ(buffer[1024], u'#');
  }
  char16_t buffer[1024];
  EXPECT_EQ(NetServerValue(u"SYSTEMIMAGES", buffer), 0);
  hostemu::unset_server_value(u"SYSTEMMAIL");
  EXPECT_EQ(NetServerValue(u"SYSTEMMAIL", buffer), 0);
}

TEST_F(Values, LastErrorPrefersTheSystemsErrorThenTheHostsText) {
  char16_t buffer[1024];
  // With no error to report the buffer still receives a terminator, so the caller can read it in
  // either case.
  EXPECT_EQ(sql_lasterror_details(buffer, 1024), 0);
  EXPECT_EQ(std::u16string(buffer), u"");
  EXPECT_EQ(std::u16string(sql_lasterror_details_ref()), u"");

  errno = ENOENT;  // as a failed OS file copy leaves it
  const std::u16string os_text = hostemu::detail::from_utf8(std::strerror(ENOENT));
  sql_lasterror_details(buffer, 1024);
  EXPECT_EQ(std::u16string(buffer), os_text);
  // Reading does not use the error up: the second call reports the same one as the first.
  EXPECT_EQ(std::u16string(sql_lasterror_details_ref()), os_text);

  // errno was ENOENT until now, yet the host text wins because it is the newer of the two.
  hostemu::set_last_error(u"cannot open /x: No such file");
  sql_lasterror_details(buffer, 1024);
  EXPECT_EQ(std::u16string(buffer), u"cannot open /x: No such file");
  EXPECT_EQ(std::u16string(sql_lasterror_details_ref()), u"cannot open /x: No such file");

  // A small buffer gets what fits and its terminator, nothing beyond.
  char16_t small[8];
  std::fill(std::begin(small), std::end(small), u'#');
  // Of the 5 elements 4 take text and one the terminator; the result counts the characters
  // written, not the length of the full message.
  EXPECT_EQ(sql_lasterror_details(small, 5), 4);
  EXPECT_EQ(std::u16string(small), u"cann");
  EXPECT_EQ(small[5], u'#');
  // With a size of 0 there is no room even for a terminator, so the earlier text must stay.
  EXPECT_EQ(sql_lasterror_details(small, 0), 0);
  EXPECT_EQ(small[0], u'c');

  // A later system failure is reported over the older host text.
  errno = EACCES;
  sql_lasterror_details(buffer, 1024);
  EXPECT_EQ(std::u16string(buffer), hostemu::detail::from_utf8(std::strerror(EACCES)));
  // Clears the system error first, so the next call has only the older host text left to remove.
  errno = 0;

  hostemu::clear_last_error();
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(std::u16string(sql_lasterror_details_ref()), u"");

  hostemu::set_last_error(u"left over");
  hostemu::reset();
  EXPECT_EQ(std::u16string(sql_lasterror_details_ref()), u"");
}

TEST_F(Values, InterfaceMessages) {
  struct Row {
    int32_t number;
    const char16_t* argument;  // null: the message takes none
    std::u16string expected;
  };
  static const Row rows[] = {
      {55, u".exe", u"The file extension .exe is not allowed for attachments"},
      {56, nullptr, u"The attachment could not be stored"},
      {57, nullptr, u"The text is not a data URI"},
      {58, nullptr, u"The data URI holds no data"},
      {59, u"1024", u"The file is larger than the limit of 1024 bytes"},
      {60, nullptr, u"No file extension could be determined for the attachment"},
      {61, nullptr, u"Message 61 of program INTERFACE is not known"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.number);
    // The argument is passed only where the message takes one, so a row without it also checks
    // that none is read.
    const char16_t* text = row.argument ? sql_message(u"INTERFACE", row.number, row.argument)
                                        : sql_message(u"INTERFACE", row.number);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), row.expected);
  }
  // Number 55 exists for INTERFACE, so the program name has to be part of the lookup.
  EXPECT_EQ(std::u16string(sql_message(u"OTHER", 55, u"x")), u"Message 55 of program OTHER is not known");
  EXPECT_EQ(std::u16string(sql_message(nullptr, 1)), u"Message 1 of program (null) is not known");
}

TEST_F(Values, RuntimeErrorsAreRecorded) {
  EXPECT_EQ(sql_exception_runtime_error(u"out of range"), 0);
  // A null text is recorded as an empty one and not skipped, hence two entries below.
  EXPECT_EQ(sql_exception_runtime_error(nullptr), 0);
  ASSERT_EQ(hostemu::runtime_errors().size(), 2u);
  EXPECT_EQ(hostemu::runtime_errors()[0], u"out of range");
  EXPECT_EQ(hostemu::runtime_errors()[1], u"");
  hostemu::reset();
  EXPECT_TRUE(hostemu::runtime_errors().empty());
}

}  // namespace
