// The signing readiness check: the converter in check-only mode with the arguments of the
// session's sign type, and the certificate fetched into a temporary file for it.
#include "hostapi/hostapi.h"
#include "platform/platform.h"
#include "qorvel.h"
#include "stavon.h"
#include "winpdf/internal.h"
#include "winpdf/winpdf.h"

using namespace winpdf;

bool winpdf::FetchSessionCertificate(char16_t* certificate) {
  const char16_t* source = SessionText(u"userOrFile");
  sql_tmpfile(certificate);
  return download_certificate_to_tmpfile(source, certificate) != 0;
}

int32_t PDFInitAndCheck(int32_t flag) {
  if (PDFInit(flag) == 0) return 0;
  switch (PDFGetSignType()) {
    case SIGN_FILE:
    case SIGN_STORE:
      return PDFCheckCertificate();
    case SIGN_COMSIGN:
      return PDFCheckComsign();
    default:
      // No sign type chosen in this session: nothing to check.
      return 1;
  }
}

int32_t PDFCheckCertificate() {
  hostapi::OwnedVector arguments(CPStrVecCreate());
  if (!arguments) return 0;
  CPStrVecAdd(arguments.get(), u"-cert");
  char16_t certificate[kPath] = {};
  if (!FetchSessionCertificate(certificate)) return 0;

  CPStrVecAdd(arguments.get(), certificate);
  CPStrVecAdd(arguments.get(), u"-cert-password");
  CPStrVecAdd(arguments.get(), SessionText(u"password"));
  CPStrVecAdd(arguments.get(), u"-check-only");
  PDFAddServerArgs(arguments.get());
  const int32_t result = PDFExecuteRendox(arguments.get());
  arguments.reset();
  platform::delete_file(certificate);
  return result;
}

int32_t PDFCheckComsign() {
  hostapi::OwnedVector arguments(CPStrVecCreate());
  if (!arguments) return 0;
  CPStrVecAdd(arguments.get(), u"-comsign");
  for (const char16_t* name : {u"userOrFile", u"password", u"signSvc", u"cpdfSvc"}) {
    CPStrVecAdd(arguments.get(), SessionText(name));
  }
  CPStrVecAdd(arguments.get(), u"-check-only");
  PDFAddServerArgs(arguments.get());
  return PDFExecuteRendox(arguments.get());
}

int32_t download_certificate_to_tmpfile(const char16_t* source, char16_t* temporaryName) {
  constexpr char16_t kFunction[] = u"download_certificate_to_tmpfile";
  Journal(hostapi::kProgress, kFunction, u"Downloading certificate %s to %s", source, temporaryName);

  if (attachValidPath(source, 0) != 0) {
    Journal(hostapi::kProgress, kFunction, u"Attachment is valid, trying to download");
    if (sql_attachment_download(source, temporaryName) == 0) {
      Journal(hostapi::kFailure, kFunction, u"Failed to download certificate %s, local path: %s", source,
              temporaryName);
      return 0;
    }
    Journal(hostapi::kProgress, kFunction, u"Succeffuly downloaded certificate %s to %s", source, temporaryName);
    return 1;
  }

  Journal(hostapi::kProgress, kFunction, u"Attachment is not valid, assuming local file path: %s", source);
  sql_tmpfile(temporaryName);
  if (!platform::copy_file(source, temporaryName)) {
    char16_t error[kPath] = {};
    sql_lasterror_details(error, static_cast<int32_t>(kPath));
    const char16_t* reason = error[0] != u'\0' ? error : u"Unknown error";
    Journal(hostapi::kFailure, kFunction, u"Failed to copy certificate %s to %s. Error: %s", source,
            temporaryName, reason);
    return 0;
  }
  Journal(hostapi::kProgress, kFunction, u"Succeffuly copied certificate %s to %s", source, temporaryName);
  return 1;
}
