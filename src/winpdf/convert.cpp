// HTML to PDF: the HTML's local images embedded as data URIs, the processing step that writes
// the converter's input, and the converter run with the conversion's arguments.
#include "datauri/datauri.h"
#include "hostapi/hostapi.h"
#include "platform/platform.h"
#include "qorvel.h"
#include "winpdf/internal.h"
#include "winpdf/winpdf.h"

namespace winpdf {
namespace {

// The converter's input file: named by the first conversion of the load, rewritten by each.
char16_t g_inFileName[kPath];
// 1 while the processing step runs.
int32_t g_processingHtml = 0;

constexpr char16_t kFunction[] = u"PDFConvertFromHtml";
constexpr int32_t kLine = 4096;  // the processing step copies at most this much per read

// Names the in file at the load's first conversion; false, with the name left empty for a later
// conversion to try again, when the host gives no name or one that leaves no room for ".htm".
bool NameInFile() {
  if (g_inFileName[0] != u'\0') return true;
  if (!hostapi::TemporaryName(g_inFileName)) {
    char16_t error[hostapi::kErrorChars];
    Journal(hostapi::kFailure, kFunction, u"no temporary name for the in file. Error: %s", hostapi::LastError(error));
    return false;
  }
  if (hostapi::AppendText(g_inFileName, kPath, u".htm")) return true;
  Journal(hostapi::kFailure, kFunction, u"temporary name too long for the in file: %s", g_inFileName);
  g_inFileName[0] = u'\0';
  return false;
}

}  // namespace
}  // namespace winpdf

using namespace winpdf;

const char16_t* PDFInFileName() { return g_inFileName; }

void PDFReplaceSlashes(char16_t* path, char16_t separator) {
  for (; *path != u'\0'; ++path) {
    if (*path == u'/') *path = separator;
  }
}

// On Windows this is the backslash rule; on POSIX '/' is the separator and names stay usable.
void PDFSlashesToBackslashes(char16_t* path) { PDFReplaceSlashes(path, platform::kPathSeparator); }

int32_t PDFConvertFromHtml(const char16_t* source, const char16_t* output) {
  if (source == nullptr || output == nullptr) {
    Journal(hostapi::kFailure, kFunction, u"no source or output file given");
    return 0;
  }
  Journal(hostapi::kProgress, kFunction, u"Initializing");
  if (PDFInit(0) == 0) {
    Journal(hostapi::kFailure, kFunction, u"PDFInit Failed");
    return 0;
  }
  Journal(hostapi::kProgress, kFunction, u"Checking sign status");
  if (PDFNeedSign() != 0 && pdfCanSign() == 0) {
    Journal(hostapi::kFailure, kFunction, u"PDFNeedSign but  pdfCanSign Failed");
    return 0;
  }

  if (!NameInFile()) return 0;
  PDFSlashesToBackslashes(g_inFileName);
  char16_t tmpFileName[kPath] = {};
  sql_tmpfile(tmpFileName);
  PDFSlashesToBackslashes(tmpFileName);
  Journal(hostapi::kProgress, kFunction, u"Preparing in file is %s tmp file is %s", g_inFileName, tmpFileName);

  // The processing step reads the image-embedded HTML, or, when the embedding failed and left
  // the tmp file missing or partial, the source itself: its images stay as they were.
  const char16_t* processFrom = tmpFileName;
  if (HtmlEmbedImages(source, tmpFileName) != 0) {
    Journal(hostapi::kProgress, kFunction, u"HtmlEmbedImages Success (from - %s tmp file %s)", source, tmpFileName);
  } else {
    Journal(hostapi::kStepFailed, kFunction, u"HtmlEmbedImages failed (from - %s tmp file %s)", source,
            tmpFileName);
    processFrom = source;
  }

  Journal(hostapi::kProgress, kFunction, u"Running PDFProcessHtml from file %s to file %s", processFrom,
          g_inFileName);
  const int32_t processed = PDFProcessHtml(processFrom, g_inFileName);
  platform::delete_file(tmpFileName);
  if (processed == 0) {
    Journal(hostapi::kFailure, kFunction, u"PDFProcessHtml failed");
    return 0;
  }

  const char16_t* outputName = output;
  char16_t fullPath[kPath] = {};
  if (output[0] == u'.' && platform::full_path(fullPath, output, kPath) != nullptr) outputName = fullPath;
  // A PDF left from earlier must not pass for the converter's work.
  platform::delete_file(outputName);

  hostapi::OwnedVector arguments(CPStrVecCreate());
  if (!arguments) {
    Journal(hostapi::kFailure, kFunction, u"can't create the argument list");
    return 0;
  }
  CPStrVecAdd(arguments.get(), u"-in");
  CPStrVecAdd(arguments.get(), g_inFileName);
  CPStrVecAdd(arguments.get(), u"-out");
  CPStrVecAdd(arguments.get(), outputName);
  PDFAddSignArgs(arguments.get());
  PDFAddServerArgs(arguments.get());

  const uint32_t started = platform::tick_count();
  const int32_t result = PDFExecuteRendox(arguments.get());
  const auto elapsed = static_cast<int32_t>(platform::tick_count() - started);
  if (result != 0) {
    Journal(hostapi::kProgress, kFunction,
            u"PDFExecuteRendox converting html to pdf succeeded in %d ms. from: %s, infile: %s, to: %s", elapsed,
            source, g_inFileName, outputName);
  } else {
    Journal(hostapi::kFailure, kFunction, u"Failed converting html to pdf after %d ms. from: %s, infile: %s, to: %s.",
            elapsed, source, g_inFileName, outputName);
  }
  return result;
}

int32_t PDFProcessHtml(const char16_t* in, const char16_t* out) {
  if (sqlSessionContainsInteger(kGroup, u"INIT") == 0) {
    Journal(hostapi::kFailure, u"PDFProcessHtml", u"sqlSessionContainsInteger (PDFFUNC , INIT) Failed");
    return 0;
  }
  g_processingHtml = 1;
  platform::delete_file(out);
  const int32_t result = PDFProcessHtmlFile(in, out, 0, 1, 1);
  g_processingHtml = 0;
  if (result == 0) {
    platform::delete_file(out);
    return 0;
  }
  PDFProcessHtmlFinish(out);
  return 1;
}

int32_t PDFProcessHtmlFile(const char16_t* in, const char16_t* out, int32_t, int64_t, int32_t) {
  IsamFile* source = IsamFopen(in, u"r");
  if (source == nullptr) return 0;
  IsamFile* target = IsamFopen(out, u"wu");
  if (target == nullptr) {
    UnicodeFclose(source);
    return 0;
  }
  char16_t line[kLine];
  bool written = true;
  while (written && UnicodeFgets(line, kLine, source) != nullptr) written = UnicodeFputs(line, target) >= 0;
  UnicodeFclose(source);
  if (UnicodeFclose(target) != 0) written = false;
  return written ? 1 : 0;
}

void PDFProcessHtmlFinish(const char16_t*) {}
