// The check-only answers. Each gives an empty text when the values are usable, else an error
// text that names what is wrong and never holds a password.
#pragma once

#include <string>
#include <string_view>

#include "request.h"

namespace rendox {

// The file must open as PKCS#12 with `password` and hold a private key and a certificate.
std::string check_certificate(const std::string& path, const std::string& password);

// All four values present, both service addresses http:// or https:// URLs with a host. The
// service is not contacted.
std::string check_comsign(const ComsignValues& values);

// An http:// or https:// URL (scheme in any letter case) with a non-empty host and, when a port
// is given, a port from 1 to 65535; no blanks or control characters.
bool is_service_url(std::string_view url);

}  // namespace rendox
