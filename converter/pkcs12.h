// Opening a PKCS#12 file with its password, one declaration for both systems: OpenSSL on
// Linux (pkcs12_openssl.cpp), the system's own certificate API on Windows (pkcs12_windows.cpp).
// The verdict is the same on both; the texts that the check answers with are made from it in
// checks.cpp, so both converters say the same.
#pragma once

#include <string>
#include <string_view>

namespace rendox {

enum class Pkcs12Verdict {
  Usable,          // opened with the password; holds a private key and a certificate
  NotPkcs12,       // the bytes are no PKCS#12 file
  WrongPassword,   // its MAC, or with no MAC its encrypted contents, refuse the password
  Refused,         // the library refused it with this password and gave no reason (Wine's
                   // crypt32 does so for a wrong password and for contents it cannot read)
  NoPrivateKey,    // opened, but without a private key
  NoCertificate,   // opened, but without a certificate
  Unreadable,      // a PKCS#12 file whose contents the library cannot read
};

struct Pkcs12Result {
  Pkcs12Verdict verdict = Pkcs12Verdict::Unreadable;
  std::string reason;  // the library's reason, for Unreadable; never holds the password
};

// Opens the file's bytes with `password` (UTF-8). A file that carries no MAC is accepted when
// its bags open with the password. An empty password also tries the "no password" form, as
// exporters write either for an empty one. `password` is shorter than INT_MAX bytes.
Pkcs12Result open_pkcs12(std::string_view bytes, const std::string& password);

}  // namespace rendox
