// PDF initialisation: the user's signing configuration from COMPCERT into PDFFUNC, the
// password made plain for the run, the sign type, and the converter located once per load.
#include <algorithm>

#include "hostapi/hostapi.h"
#include "qorvel.h"
#include "vltredis.h"
#include "winpdf/internal.h"
#include "winpdf/winpdf.h"

namespace winpdf {

char16_t converterPath[kLongPath];
char16_t messageFileName[kLongPath];
const char16_t* serverUrl;
const char16_t* serverPort;

namespace {

void* g_module;

constexpr int32_t kCipherAlgorithm = 3;
constexpr size_t kColumn = 128;     // COMPCERT texts are read into 128 characters
constexpr size_t kPassword = 1024;  // the first password part, joined and made plain here
constexpr size_t kPartLength = 100; // each stored part of the encrypted password
constexpr int32_t kEmbedFontsSetting = 218;

constexpr char16_t kSelect[] =
    u"#line 92 winpdf\n SELECT EXTFILENAME, PASSWORD, PASSWORD2, (TESTCERT = 'Y' ? 1 : 0), WSADDRESS, "
    u"WSADDRESS1, CASH  INTO :P1, :P2, :P3, :P4, :P5, :P6, :P7  FROM COMPCERT  WHERE COMPANY = -1  AND "
    u"OWNER = SQL.USER  AND KLINE = 0+:P8;";
constexpr char16_t kUpdatePassword[] =
    u"#line 155 winpdf\n UPDATE COMPCERT  SET PASSWORD = :P9,  PASSWORD2 = :P10,  CASH = 1  WHERE COMPANY = -1  "
    u"AND OWNER = SQL.USER  AND KLINE = 0+:P8  AND CASH = 2;";

constexpr char16_t kFunction[] = u"pdfSetUserPassByDb";

// Selects the cipher's algorithm 3 for the lifetime of the object and puts back the one that
// was current, on every path.
class CipherAlgorithm {
 public:
  CipherAlgorithm() : previous_(crypt_current_algorithm()) { crypt_set_algorithm(kCipherAlgorithm); }
  ~CipherAlgorithm() { crypt_set_algorithm(previous_); }
  CipherAlgorithm(const CipherAlgorithm&) = delete;
  CipherAlgorithm& operator=(const CipherAlgorithm&) = delete;

 private:
  int32_t previous_;
};

// CASH 1: the stored password is encrypted; decrypt it into `password`.
bool DecryptPassword(char16_t* password) {
  CipherAlgorithm algorithm;
  const char16_t* plain = crypt_buffer_decrypt(password, 1);
  if (plain == nullptr) return false;
  // The buffer holds at most 1023 characters; a longer plain text is cut behind the 1023rd.
  const size_t length = std::min(hostapi::TextLength(plain), kPassword - 1);
  std::copy_n(plain, length, password);
  password[length] = u'\0';
  return true;
}

// CASH 2: the stored password is plain. Encrypt it and write the encrypted form back in two
// parts, but only while the row still marks the password as plain. `password` stays plain.
bool EncryptAndStore(int64_t line, const char16_t* password) {
  CipherAlgorithm algorithm;
  const char16_t* encrypted = crypt_buffer_crypt(password, 1);
  if (encrypted == nullptr) {
    Journal(hostapi::kFailure, kFunction, u"can't encrypt password");
    return false;
  }
  const size_t length = hostapi::TextLength(encrypted);
  if (length > 2 * kPartLength) {
    // Cut parts would replace the only stored copy by a text that can never be decrypted.
    Journal(hostapi::kFailure, kFunction, u"encrypted password is too long to store (%d characters)",
            static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)));
    return true;
  }
  char16_t first[kColumn] = {};
  char16_t second[kColumn] = {};
  std::copy_n(encrypted, std::min(length, kPartLength), first);
  if (length > kPartLength) std::copy_n(encrypted + kPartLength, length - kPartLength, second);
  hostapi::RunStatement(kUpdatePassword, hostapi::InInt{8, line}, hostapi::InText{9, first},
                        hostapi::InText{10, second});
  return true;
}

// Sets a session string when the session gives its handle.
void SetSessionString(HostString handle, const char16_t* text) {
  if (handle != nullptr) CPStringSet(handle, text);
}

}  // namespace

void* GetOwnModuleHandle() { return hostapi::CachedModuleHandle(&g_module, &g_module); }

const char16_t* SessionText(const char16_t* name) {
  HostString handle = sqlSessionGetString(kGroup, name);
  return handle != nullptr ? CPStringGet(handle) : u"";
}

}  // namespace winpdf

using namespace winpdf;

void PDFClearInit() { sqlSessionEraseInteger(kGroup, u"INIT"); }

int32_t PDFInit(int32_t flag) {
  PDFClearInit();
  if (pdfSetUserPassByDb(flag) == 0) return 0;
  if (PDFLocateConverter() == 0) return 0;
  int64_t* embedFonts = sqlSessionGetInteger(kGroup, u"embedFonts");
  *embedFonts = vltConfGetInt(kEmbedFontsSetting, 1, 0);
  *sqlSessionGetInteger(kGroup, u"INIT") = 1;
  return 1;
}

int32_t pdfSetUserPassByDb(int32_t flag) {
  const int64_t line = flag != 0 ? 2 : 1;
  char16_t extFileName[kColumn] = {};
  char16_t password[kPassword] = {};
  char16_t password2[kColumn] = {};
  char16_t wsAddress[kColumn] = {};
  char16_t wsAddress1[kColumn] = {};
  int64_t comsign = 0;
  int64_t cash = 0;
  const int64_t found = hostapi::RunStatement(
      kSelect, hostapi::InInt{8, line}, hostapi::OutText{1, extFileName}, hostapi::OutText{2, password},
      hostapi::OutText{3, password2}, hostapi::OutInt{4, &comsign}, hostapi::OutText{5, wsAddress},
      hostapi::OutText{6, wsAddress1}, hostapi::OutInt{7, &cash});
  if (found < 0) {
    // A statement that failed is no empty result: the row may exist and must not pass as ready.
    char16_t error[hostapi::kErrorChars];
    Journal(hostapi::kFailure, kFunction, u"can't read the signing configuration of line %d. Error: %s",
            static_cast<int32_t>(line), hostapi::LastError(error));
    return 0;
  }
  if (found == 0) return 1;

  if (password2[0] != u'\0' && !hostapi::AppendText(password, kPassword, password2)) {
    Journal(hostapi::kFailure, kFunction, u"stored password is too long");
    return 0;
  }

  if (password[0] != u'\0') {
    if (cash == 1) {
      if (!DecryptPassword(password)) {
        Journal(hostapi::kFailure, kFunction, u"can't decrypt password");
        return 0;
      }
    } else if (cash == 2) {
      if (!EncryptAndStore(line, password)) return 0;
    } else {
      sql_codestring(password, 1);
    }
  }

  HostString userOrFile = sqlSessionGetString(kGroup, u"userOrFile");
  HostString passwordString = sqlSessionGetString(kGroup, u"password");
  if (comsign != 0) {
    HostString signSvc = sqlSessionGetString(kGroup, u"signSvc");
    HostString cpdfSvc = sqlSessionGetString(kGroup, u"cpdfSvc");
    SetSessionString(signSvc, wsAddress);
    SetSessionString(cpdfSvc, wsAddress1);
  }
  if (userOrFile == nullptr || passwordString == nullptr) return 0;
  CPStringSet(userOrFile, extFileName);
  CPStringSet(passwordString, password);
  PDFSetSignType(static_cast<int32_t>(comsign));
  return 1;
}

void PDFSetSignType(int32_t comsignFlag) {
  int64_t* signType = sqlSessionGetInteger(kGroup, u"signType");
  if (comsignFlag != 0) {
    *signType = SIGN_COMSIGN;
    return;
  }
  // Either separator marks a path, whatever the platform.
  HostString userOrFile = sqlSessionGetString(kGroup, u"userOrFile");
  const bool hasSeparator = CPStringFindChr(userOrFile, u'\\', 0) != CPStringNPos() ||
                            CPStringFindChr(userOrFile, u'/', 0) != CPStringNPos();
  *signType = hasSeparator ? SIGN_FILE : SIGN_STORE;
}

int64_t PDFGetSignType() { return *sqlSessionGetInteger(kGroup, u"signType"); }

int32_t PDFLocateConverter() {
  constexpr char16_t kLocateFunction[] = u"PDFLocateConverter";
  if (converterPath[0] != u'\0') return 1;

  char16_t directory[kLongPath] = {};
  const uint32_t length = platform::executable_path(directory, kLongPath);
  if (length == 0) return 0;
  // Keep the path up to and including its last separator: the converter lies beside the host.
  size_t cut = length;
  while (cut > 0 && directory[cut - 1] != platform::kPathSeparator) --cut;
  directory[cut] = u'\0';

  const char16_t* url = IsamGetenv(u"RENDOXSERVERURL");
  const char16_t* port = IsamGetenv(u"RENDOXSERVERPORT");
  const char16_t* program = url != nullptr ? u"RendoxClient.exe" : u"Rendox.exe";
  if (cut + hostapi::TextLength(program) >= kLongPath) {
    Journal(hostapi::kFailure, kLocateFunction, u"converter path too long: %s", directory);
    return 0;
  }
  // Nothing is fixed for the load until every value is there, so a later initialisation of the
  // load tries again.
  char16_t messageFile[kLongPath];
  if (!hostapi::TemporaryName(messageFile)) {
    char16_t error[hostapi::kErrorChars];
    Journal(hostapi::kFailure, kLocateFunction, u"no temporary name for the message file. Error: %s",
            hostapi::LastError(error));
    return 0;
  }
  serverUrl = url;
  serverPort = port;
  IsamSprintf(converterPath, url != nullptr ? u"%sRendoxClient.exe" : u"%sRendox.exe", directory);
  hostapi::CopyText(messageFileName, kLongPath, messageFile);
  IsamCheckExecutable(directory, u"rendox", u"exe", 3, 0, 0);
  IsamCheckExecutable(directory, u"wnvhtmltopdf", u"dll", 3, 0, 0);
  IsamCheckExecutable(directory, u"wnvinternal", u"dll", 3, 0, 0);
  return 1;
}

const char16_t* PDFConverterPath() { return converterPath; }
const char16_t* PDFMessageFileName() { return messageFileName; }
const char16_t* PDFServerUrl() { return serverUrl; }
const char16_t* PDFServerPort() { return serverPort; }
