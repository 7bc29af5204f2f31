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
