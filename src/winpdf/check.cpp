// The signing readiness check: the converter in check-only mode with the arguments of the
// session's sign type, and the certificate fetched into a temporary file for it.
#include "hostapi/hostapi.h"
#include "platform/platform.h"
#include "qorvel.h"
#include "stavon.h"
#include "winpdf/internal.h"
#include "winpdf/winpdf.h"

using namespace winpdf;

namespace {

constexpr char16_t kFetchFunction[] = u"download_certificate_to_tmpfile";

// A temporary name for the certificate's copy; false, journalled, when the host gives none.
bool CertificateName(char16_t* name) {
  if (hostapi::TemporaryName(name)) return true;
  char16_t error[hostapi::kErrorChars];
  Journal(hostapi::kFailure, kFetchFunction, u"no temporary name for the certificate. Error: %s",
          hostapi::LastError(error));
  return false;
}

}  // namespace

bool winpdf::FetchSessionCertificate(char16_t* certificate) {
  const char16_t* source = SessionText(u"userOrFile");
  return CertificateName(certificate) && download_certificate_to_tmpfile(source, certificate) != 0;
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
  Journal(hostapi::kProgress, kFetchFunction, u"Downloading certificate %s to %s", source, temporaryName);

  if (attachValidPath(source, 0) != 0) {
    Journal(hostapi::kProgress, kFetchFunction, u"Attachment is valid, trying to download");
    if (sql_attachment_download(source, temporaryName) == 0) {
      Journal(hostapi::kFailure, kFetchFunction, u"Failed to download certificate %s, local path: %s", source,
              temporaryName);
      return 0;
    }
    Journal(hostapi::kProgress, kFetchFunction, u"Succeffuly downloaded certificate %s to %s", source, temporaryName);
    return 1;
  }

  Journal(hostapi::kProgress, kFetchFunction, u"Attachment is not valid, assuming local file path: %s", source);
  if (!CertificateName(temporaryName)) return 0;
  if (!platform::copy_file(source, temporaryName)) {
    char16_t error[hostapi::kErrorChars];
    Journal(hostapi::kFailure, kFetchFunction, u"Failed to copy certificate %s to %s. Error: %s", source,
            temporaryName, hostapi::LastError(error));
    return 0;
  }
  Journal(hostapi::kProgress, kFetchFunction, u"Succeffuly copied certificate %s to %s", source, temporaryName);
  return 1;
}
