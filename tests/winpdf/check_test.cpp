// The readiness check at the core level, with the stand-in converter beside the test program.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "certificate.h"
#include "host_fixture.h"
#include "platform/platform.h"
#include "winpdf/winpdf.h"

namespace {

using testing_host::HostTest;
using testing_host::TempDirectory;
using testing_host::Wide;

// The password of the certificate the tests write.
constexpr char16_t kPassword16[] = u"p12-Secret";

class CheckTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Secret(u"p12-Secret");
    ASSERT_FALSE(dir_.path().empty());
    store_ = dir_.path() / "store";
    std::filesystem::create_directories(store_);
    hostemu::set_attachment_store(store_.string());
    certificate_ = dir_.path() / "me.p12";
    ASSERT_TRUE(testing_host::WriteCertificate(certificate_));
  }

  // The name in the buffer after a fetch, and whether the fetch succeeded.
  std::pair<int32_t, std::u16string> Fetch(const std::u16string& source, std::u16string* callerName) {
    char16_t buffer[1024];
    sql_tmpfile(buffer);
    *callerName = buffer;
    const int32_t result = download_certificate_to_tmpfile(source.c_str(), buffer);
    return {result, buffer};
  }

  static std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempDirectory dir_;
  std::filesystem::path store_;
  std::filesystem::path certificate_;
};

TEST_F(CheckTest, FetchesALocalCertificateIntoAFreshTemporaryName) {
  const std::u16string source = Wide(certificate_.string());
  std::u16string callerName;
  const auto [result, name] = Fetch(source, &callerName);
  ASSERT_EQ(result, 1);
  EXPECT_NE(name, callerName);
  EXPECT_EQ(Contents(testing_host::Narrow(name)), Contents(certificate_));
  const std::vector<std::u16string> expected = {
      u"Downloading certificate " + source + u" to " + callerName,
      u"Attachment is not valid, assuming local file path: " + source,
      u"Succeffuly copied certificate " + source + u" to " + name,
  };
  EXPECT_EQ(JournalTexts(), expected);
  for (const auto& entry : hostemu::journal()) {
    EXPECT_EQ(entry.level, 1);
    EXPECT_EQ(entry.function, std::u16string(u"download_certificate_to_tmpfile"));
  }
}

TEST_F(CheckTest, FetchesAStoredCertificateIntoTheCallersName) {
  std::filesystem::copy_file(certificate_, store_ / "me.p12");
  std::u16string callerName;
  const auto [result, name] = Fetch(u"me.p12", &callerName);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(name, callerName);
  EXPECT_EQ(Contents(testing_host::Narrow(name)), Contents(certificate_));
  const std::vector<std::u16string> expected = {
      u"Downloading certificate me.p12 to " + name,
      u"Attachment is valid, trying to download",
      u"Succeffuly downloaded certificate me.p12 to " + name,
  };
  EXPECT_EQ(JournalTexts(), expected);
}

TEST_F(CheckTest, AFailedDownloadIsJournalled) {
  std::filesystem::copy_file(certificate_, store_ / "me.p12");
  hostemu::fail_next("sql_attachment_download");
  std::u16string callerName;
  const auto [result, name] = Fetch(u"me.p12", &callerName);
  EXPECT_EQ(result, 0);
  const auto entries = EntriesWith(u"Failed to download certificate me.p12, local path: " + name);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 5);
}

bool CopyFailsWithoutReason(const char16_t*, const char16_t*) {
  errno = 0;
  return false;
}

TEST_F(CheckTest, AFailedCopyNamesTheSystemsReasonOrUnknownError) {
  std::u16string callerName;
  const std::u16string missing = Wide((dir_.path() / "missing.p12").string());
  auto [result, name] = Fetch(missing, &callerName);
  EXPECT_EQ(result, 0);
  auto entries = EntriesWith(u"Failed to copy certificate " + missing + u" to " + name + u". Error: ");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 5);
  EXPECT_EQ(entries[0].text.find(u"Unknown error"), std::u16string::npos);

  hostemu::clear_journal();
  hostemu::clear_last_error();
  platform::SystemCallOverride<bool (*)(const char16_t*, const char16_t*)> broken(&platform::SystemCalls::copy_file,
                                                                                 &CopyFailsWithoutReason);
  std::tie(result, name) = Fetch(Wide(certificate_.string()), &callerName);
  EXPECT_EQ(result, 0);
  entries = EntriesWith(u". Error: Unknown error");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, u"Failed to copy certificate " + Wide(certificate_.string()) + u" to " + name +
                                 u". Error: Unknown error");
}

TEST_F(CheckTest, NoTemporaryNameForTheCertificateFailsWithAnEntry) {
  constexpr char16_t kNoName[] =
      u"no temporary name for the certificate. Error: no temporary name: refused by the host";
  std::filesystem::copy_file(certificate_, store_ / "me.p12");
  // The check's own name for the copy, before anything is fetched, for either kind of source.
  for (const std::u16string& source : {Wide(certificate_.string()), std::u16string(u"me.p12")}) {
    SCOPED_TRACE(testing_host::Narrow(source));
    FreshHost();
    hostemu::set_attachment_store(store_.string());
    Insert(Row(2, source, kPassword16, 2));
    ASSERT_EQ(PDFInit(1), 1);
    hostemu::clear_journal();
    hostemu::fail_next("sql_tmpfile");
    EXPECT_EQ(PDFCheckCertificate(), 0);
    ASSERT_EQ(hostemu::journal().size(), 1u);
    EXPECT_EQ(hostemu::journal()[0].text, kNoName);
    EXPECT_EQ(hostemu::journal()[0].level, 5);
    EXPECT_EQ(hostemu::journal()[0].function, std::u16string(u"download_certificate_to_tmpfile"));
  }

  // The fetch's fresh name for a local path: no copy to an empty name is tried.
  hostemu::clear_journal();
  char16_t buffer[1024];
  ASSERT_EQ(sql_tmpfile(buffer), 1);
  hostemu::fail_next("sql_tmpfile");
  EXPECT_EQ(download_certificate_to_tmpfile(Wide(certificate_.string()).c_str(), buffer), 0);
  EXPECT_TRUE(EntriesWith(u"Failed to copy certificate").empty());
  const auto entries = EntriesWith(kNoName);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 5);
  EXPECT_EQ(hostemu::journal().back().text, kNoName);
}

TEST_F(CheckTest, TheStandInConverterPassesTheRightPasswordOnly) {
  struct Case {
    const char* name;
    const char16_t* password;
    int32_t result;
  };
  static const Case cases[] = {{"right password", u"p12-Secret", 1}, {"wrong password", u"not-it", 0}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    FreshHost();
    Secret(row.password);
    Insert(Row(2, Wide(certificate_.string()), row.password, 2));
    EXPECT_EQ(PDFInitAndCheck(1), row.result);
    // The copy is deleted after the run.
    const auto copied = EntriesWith(u"Succeffuly copied certificate ");
    ASSERT_EQ(copied.size(), 1u);
    const std::u16string copy = copied[0].text.substr(copied[0].text.rfind(u" to ") + 4);
    EXPECT_FALSE(std::filesystem::exists(testing_host::Narrow(copy)));
    EXPECT_EQ(EntriesWith(u"Rendox failed. command: ").size(), row.result == 1 ? 0u : 1u);
  }
}

TEST_F(CheckTest, AFailedFetchRunsNoConverter) {
  Insert(Row(2, Wide((dir_.path() / "missing.p12").string()), u"pw", 2));
  EXPECT_EQ(PDFInitAndCheck(1), 0);
  EXPECT_TRUE(EntriesWith(u"Pdf convertion").empty());
}

TEST_F(CheckTest, TheRemoteServiceIsCheckedWithoutACertificate) {
  auto row = Row(2, u"remote-user", u"remote-pw", 2);
  Secret(u"remote-pw");
  row.testcert = u"Y";
  row.wsaddress = u"https://sign.example/sign";
  row.wsaddress1 = u"https://sign.example/pdf";
  Insert(row);
  EXPECT_EQ(PDFInitAndCheck(1), 1);
  EXPECT_TRUE(EntriesWith(u"certificate").empty());

  row.kline = 1;
  row.wsaddress1 = u"not-a-url";
  Insert(row);
  EXPECT_EQ(PDFInitAndCheck(0), 0);
}

TEST_F(CheckTest, NoSignTypeMeansNothingToCheck) {
  EXPECT_EQ(PDFInitAndCheck(1), 1);
  EXPECT_TRUE(EntriesWith(u"Pdf convertion").empty());
}

TEST_F(CheckTest, InitialisationFailureFailsTheCheck) {
  Insert(Row(2, Wide(certificate_.string()), u"Gbroken", 1));
  EXPECT_EQ(PDFInitAndCheck(1), 0);
  EXPECT_TRUE(EntriesWith(u"Downloading").empty());
}

}  // namespace
