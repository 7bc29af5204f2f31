// The arguments a conversion takes from the user and the session: signing, font embedding, the
// mailed PDF's user password and the message file; with the decisions they rest on.
#include "hostapi/hostapi.h"
#include "qorvel.h"
#include "winpdf/internal.h"
#include "winpdf/winpdf.h"

namespace winpdf {
namespace {

char16_t g_userPassword[kUserPasswordChars];

// The signing decision. Nothing in the module sets these, so no conversion is signed; only
// tests change them.
int64_t g_needSignEnabled = 0;
int64_t g_needSignAlways = 0;
int32_t (*g_needSignTest)() = nullptr;
int64_t g_needSignMode = 0;
constexpr int64_t kSignMode = 4;

constexpr char16_t kFunction[] = u"PDFAddSignArgs";

// Whole and case-sensitive, as wcscmp compares.
bool SameText(const char16_t* left, const char16_t* right) {
  while (*left != u'\0' && *left == *right) {
    ++left;
    ++right;
  }
  return *left == *right;
}

// Appends "-cert" and the fetched certificate copy's name; false when it cannot be fetched.
bool AddCertificate(HostStringVector arguments) {
  CPStrVecAdd(arguments, u"-cert");
  char16_t certificate[kPath] = {};
  if (!FetchSessionCertificate(certificate)) return false;
  CPStrVecAdd(arguments, certificate);
  Journal(hostapi::kProgress, kFunction, u"Adding arguments for SIGN_STORE: -cert %s", certificate);
  return true;
}

}  // namespace
}  // namespace winpdf

using namespace winpdf;

void PDFSetSignDecisionForTesting(int64_t enabled, int64_t always, int32_t (*test)(), int64_t mode) {
  g_needSignEnabled = enabled;
  g_needSignAlways = always;
  g_needSignTest = test;
  g_needSignMode = mode;
}

void PDFAddSignArgs(HostStringVector arguments) {
  if (PDFNeedSign() != 0 && pdfCanSign() != 0) {
    switch (PDFGetSignType()) {
      case SIGN_FILE:
        CPStrVecAdd(arguments, u"-cert-password");
        CPStrVecAdd(arguments, SessionText(u"password"));
        Journal(hostapi::kProgress, kFunction, u"Adding arguments for SIGN_FILE: -cert-password ***");
        // A certificate file comes with its password.
        if (!AddCertificate(arguments)) return;
        break;
      case SIGN_STORE:
        if (!AddCertificate(arguments)) return;
        break;
      case SIGN_COMSIGN:
        CPStrVecAdd(arguments, u"-comsign");
        for (const char16_t* name : {u"userOrFile", u"password", u"signSvc", u"cpdfSvc"}) {
          CPStrVecAdd(arguments, SessionText(name));
        }
        Journal(hostapi::kProgress, kFunction,
                u"Adding arguments for SIGN_COMSIGN: -comsign userOrFile password signSvc cpdfSvc");
        break;
      default:
        break;
    }
  }

  if (*sqlSessionGetInteger(kGroup, u"embedFonts") != 0) {
    CPStrVecAdd(arguments, u"-embed-fonts");
    Journal(hostapi::kProgress, kFunction, u"Adding arguments for -embed-fonts");
  }

  const char16_t* userPassword = PDFGetUserPassword();
  if (userPassword[0] != u'\0') {
    CPStrVecAdd(arguments, u"-password");
    CPStrVecAdd(arguments, userPassword);
    Journal(hostapi::kProgress, kFunction, u"Adding arguments for user password: -password ***");
  }

  CPStrVecAdd(arguments, u"-msg-file");
  CPStrVecAdd(arguments, messageFileName);
  Journal(hostapi::kProgress, kFunction, u"Adding arguments for -msg-file %s", messageFileName);
}

int32_t PDFNeedSign() {
  // Any text counts as set, the empty one included.
  if (IsamGetenv(u"QUORNASENDPDF") == nullptr) return 0;
  if (g_needSignEnabled == 0) return 0;
  if (g_needSignAlways != 0) return 1;
  if (g_needSignTest == nullptr || g_needSignTest() == 0) return 0;
  return g_needSignMode == kSignMode ? 1 : 0;
}

int32_t pdfCanSign() {
  HostString userOrFile = sqlSessionGetString(kGroup, u"userOrFile");
  HostString password = sqlSessionGetString(kGroup, u"password");
  const bool userIsEmpty = CPStringEmpty(userOrFile) != 0;
  const bool passwordIsEmpty = CPStringEmpty(password) != 0;
  // Either one makes the configuration usable.
  if (!userIsEmpty || !passwordIsEmpty) return 1;
  Journal(hostapi::kFailure, u"pdfCanSign", u"pdfCanSign Failed  - userIsEmpty %s PassWordIsEmpty %s",
          userIsEmpty ? u"True" : u"False", passwordIsEmpty ? u"True" : u"False");
  return 0;
}

int32_t PDFInitAndCanSign() {
  if (PDFInit(0) == 0) return 0;
  return pdfCanSign();
}

const char16_t* PDFGetUserPassword() {
  g_userPassword[0] = u'\0';
  const char16_t* send = IsamGetenv(u"QUORNASEND");
  if (send != nullptr && (SameText(send, u"MAIL") || SameText(send, u"AMAIL"))) {
    char16_t output1[kUserPasswordChars];
    char16_t output2[kUserPasswordChars];
    char16_t output3[kUserPasswordChars];
    char16_t output4[kUserPasswordChars];
    char16_t output5[kUserPasswordChars];
    PDFGetMailPassword(output1, output2, output3, output4, output5, g_userPassword);
    // Whatever the source wrote, the password ends within its buffer.
    g_userPassword[kUserPasswordChars - 1] = u'\0';
  }
  return g_userPassword;
}

int32_t PDFGetMailPassword(char16_t* output1, char16_t* output2, char16_t* output3, char16_t* output4,
                           char16_t* output5, char16_t* password) {
  for (char16_t* buffer : {output1, output2, output3, output4, output5, password}) {
    if (buffer != nullptr) buffer[0] = u'\0';
  }
  return 0;
}
