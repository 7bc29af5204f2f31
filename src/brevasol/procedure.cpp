// The readiness procedure that the entry runs under its guard.
#include "brevasol/brevasol.h"
#include "hostapi/hostapi.h"
#include "winpdf/winpdf.h"

namespace {

constexpr char16_t kSetReporter[] =
    u"#line 28 brevasol\n UPDATE COMPCERT  SET REPORTER = :P1  WHERE KLINE = 2  AND OWNER = SQL.USER  AND "
    u"COMPANY = -1;";

// Runs the check and the update in a frame of its own, so that nothing is left to release when
// the procedure jumps back to the entry.
void CheckAndReport() {
  if (PDFInitAndCheck(1) != 0) hostapi::RunStatement(kSetReporter, hostapi::InInt{1, 1});
}

}  // namespace

void PDFReportSignStatus(void* /*arguments*/, const char16_t** /*texts*/) {
  CheckAndReport();
  PDFReturnToEntry(nullptr);
}
