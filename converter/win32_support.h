// Windows only: the one header of the converters that includes <windows.h>, with the UTF-8 to
// UTF-16 conversions at the API boundary and the system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace rendox {

// CP_UTF8 both ways; ill-formed input becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The system's text for an error code, with the code: "Access is denied (error 5)".
std::string system_error_text(DWORD code);

}  // namespace rendox
