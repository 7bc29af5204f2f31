// winpdf: the PDF unit. PDF settings from COMPCERT into the session group PDFFUNC, the
// converter's location and runner, and the signing readiness check.
//
// Operations give 1 for success and 0 for failure unless said otherwise. Every text is UTF-16.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "tovrin.h"

// Sign types, the session integer signType of PDFFUNC.
inline constexpr int64_t SIGN_FILE = 2;     // the certificate name holds a path separator
inline constexpr int64_t SIGN_STORE = 3;    // it holds none (still fetched like a file)
inline constexpr int64_t SIGN_COMSIGN = 4;  // the remote signing service

// ---- Initialisation and signing configuration -----------------------------------------------
// Reads the user's COMPCERT row (flag non-zero: line 2, 0: line 1) into PDFFUNC, makes the
// password plain for the run, chooses the sign type, locates the converter once per load and
// reads the font-embedding setting. INIT is erased first and set again only on success.
int32_t PDFInit(int32_t flag);
void PDFClearInit();
// The user's row into the session; 1 also when the user has no row for the line.
int32_t pdfSetUserPassByDb(int32_t flag);
void PDFSetSignType(int32_t comsignFlag);
int64_t PDFGetSignType();
// Fixes the converter's path, the message file's name and the conversion-server values at its
// first success in a load; later calls give 1 at once.
int32_t PDFLocateConverter();

// ---- Converter runner -----------------------------------------------------------------------
// Runs the converter on `arguments` (the vector stays the caller's): once, or twice after a
// failure that was not the time limit. A first start stopped at the limit counts as success.
int32_t PDFExecuteRendox(HostStringVector arguments);
// One start and wait: the message file's verdict when the process ended within the limit, else
// 0. Sets *timedOut to 1 when it stopped the process at the limit, and leaves it alone otherwise.
int32_t WinExecWait(const char16_t* commandLine, const platform::StartupInfo& startupInfo, int32_t* timedOut);
// Writes the argument file and gives its name; null when it cannot be opened.
const char16_t* PDFWriteArgumentFile(HostStringVector arguments);
// 1 when the message file begins with "OK".
int32_t PDFReadMessageFile();
// Appends -server-url and -server-port with their values when the conversion server is set.
void PDFAddServerArgs(HostStringVector arguments);

// ---- Readiness check ------------------------------------------------------------------------
// Initialises (flag as for PDFInit) and checks the configuration of the session's sign type.
int32_t PDFInitAndCheck(int32_t flag);
int32_t PDFCheckCertificate();
int32_t PDFCheckComsign();
// Fetches the certificate `source` (a stored attachment, else a local path) into a temporary
// file. `temporaryName` is the caller's buffer of 1024 characters holding a temporary name; the
// local-path branch puts a fresh one into it, so the caller reads it again afterwards.
int32_t download_certificate_to_tmpfile(const char16_t* source, char16_t* temporaryName);

// ---- Module-wide values, as the rest of the unit and the tests read them --------------------
const char16_t* PDFConverterPath();       // empty until the converter is located
const char16_t* PDFMessageFileName();
const char16_t* PDFServerUrl();           // null when not set
const char16_t* PDFServerPort();          // null when not set
const char16_t* PDFArgumentFileName();    // empty until the first run

// For tests only: the wait limit of one converter start, in milliseconds (600000 in the product).
void PDFSetConverterTimeLimitForTesting(uint32_t milliseconds);

// ---- Conversion signing arguments -----------------------------------------------------------
// Room of the mailed PDF's user password and of each buffer of PDFGetMailPassword, with the NUL.
inline constexpr size_t kUserPasswordChars = 128;

// Appends, after a conversion's "-in" and "-out" pairs: the signing arguments of the sign type
// when the PDF is to be signed, "-embed-fonts", the user password, and "-msg-file" with the
// message file's name. A certificate that cannot be fetched ends the list at "-cert".
void PDFAddSignArgs(HostStringVector arguments);
// 1 when the conversion is to be signed. Asks the module-wide signing decision only after
// QUORNASENDPDF is found set; while that decision stays unset (as in the product) it gives 0.
int32_t PDFNeedSign();
// 1 when the session holds a certificate name or a password; else journals why and gives 0.
int32_t pdfCanSign();
// PDFInit(0) (line 1), then pdfCanSign.
int32_t PDFInitAndCanSign();
// The user password of a mailed PDF (QUORNASEND "MAIL" or "AMAIL"): a module-wide buffer of
// kUserPasswordChars, emptied and filled anew at each call; never null, empty for none.
const char16_t* PDFGetUserPassword();
// The mail password's source: six buffers of kUserPasswordChars each. Supplies no password: every
// buffer gets the empty text, and the result is 0.
int32_t PDFGetMailPassword(char16_t* output1, char16_t* output2, char16_t* output3, char16_t* output4,
                           char16_t* output5, char16_t* password);

// ---- HTML-to-PDF conversion -----------------------------------------------------------------
// Converts the HTML file `source` into the PDF file `output` through the converter: PDF settings
// of line 1, images embedded as data URIs (when that fails, the processing step reads the source
// as it is), the processing step, then the converter with the conversion's arguments. An output name beginning with '.' is made a full path. 1 when the
// converter run succeeded.
int32_t PDFConvertFromHtml(const char16_t* source, const char16_t* output);
// Writes the converter's input `out` from the image-embedded HTML `in` (see PDFProcessHtmlFile).
// 0 without the session's INIT (initialisation has not succeeded) or when the step fails, and
// then `out` is deleted.
int32_t PDFProcessHtml(const char16_t* in, const char16_t* out);
// The processing step: copies `in` to `out` unchanged, line by line through the host's wide
// files. The three integers are passed as 0, 1, 1 and not used. 0 when `in` cannot be read or
// `out` cannot be written.
int32_t PDFProcessHtmlFile(const char16_t* in, const char16_t* out, int32_t option1, int64_t option2,
                           int32_t option3);
// The finish step after a successful processing step: nothing to do after a plain copy.
void PDFProcessHtmlFinish(const char16_t* out);
// Turns every '/' of `path` into the platform's separator, in place: '\' on Windows; on POSIX,
// where '/' is the separator, the path stays as it is.
void PDFSlashesToBackslashes(char16_t* path);
// The rule behind it with the separator given (PDFSlashesToBackslashes passes the platform's).
void PDFReplaceSlashes(char16_t* path, char16_t separator);
// The converter's input file of this load: empty until the first conversion that gets past the
// signing test names it, then the same for every later conversion of the load.
const char16_t* PDFInFileName();

// For tests only: the module-wide signing decision (all zero and no test in the product).
// `test` may be null, which counts as a test that does not pass.
void PDFSetSignDecisionForTesting(int64_t enabled, int64_t always, int32_t (*test)(), int64_t mode);
