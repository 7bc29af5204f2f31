// The winpdf unit's own shared pieces: its journal writer and the module-wide converter values.
#pragma once

#include <cstdint>

#include "hostapi/hostapi.h"

namespace winpdf {

inline constexpr char16_t kUnit[] = u"winpdf";
inline constexpr char16_t kGroup[] = u"PDFFUNC";

// The unit's own module handle, cached for the load.
void* GetOwnModuleHandle();

template <class... Args>
void Journal(int32_t level, const char16_t* function, const char16_t* format, Args... args) {
  hostapi::Journal(&GetOwnModuleHandle, level, kUnit, function, format, args...);
}
// An entry without unit and function (the converter's error text).
template <class... Args>
void JournalBare(int32_t level, const char16_t* format, Args... args) {
  hostapi::Journal(&GetOwnModuleHandle, level, nullptr, nullptr, format, args...);
}

// The text of a PDFFUNC session string; the empty text when the session gives no handle.
const char16_t* SessionText(const char16_t* name);

// Fetches the certificate that the session's userOrFile names into a fresh temporary file;
// `certificate` (kPath characters) then holds that file's name. False when it cannot be fetched.
bool FetchSessionCertificate(char16_t* certificate);

// Module-wide converter values, one set per load (see PDFLocateConverter and the runner).
inline constexpr size_t kLongPath = 2048;
inline constexpr size_t kPath = 1024;
extern char16_t converterPath[kLongPath];
extern char16_t messageFileName[kLongPath];
extern const char16_t* serverUrl;
extern const char16_t* serverPort;
extern char16_t argumentFileName[kPath];

}  // namespace winpdf
