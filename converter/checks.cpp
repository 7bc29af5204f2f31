#include "checks.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rendox {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct Pkcs12Free {
  void operator()(PKCS12* p12) const { PKCS12_free(p12); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct ChainFree {
  void operator()(STACK_OF(X509) * chain) const { sk_X509_pop_free(chain, X509_free); }
};

bool mac_matches(PKCS12* p12, const std::string& password) {
  if (PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.size())) == 1)
    return true;
  // An empty password may have been applied as "no password"; PKCS12_parse tries both as well.
  return password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1;
}

// OpenSSL's reason for the last failure, for texts where it helps; it never holds the password.
std::string openssl_reason() {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  return reason ? std::string(" (") + reason + ")" : std::string();
}

// Older exports (Windows among them) encrypt with RC2 or RC4, which OpenSSL 3 keeps in its
// legacy provider. Loading any provider drops the implicit default one, so load both.
void load_providers() {
  struct Providers {
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    ~Providers() {
      if (legacy) OSSL_PROVIDER_unload(legacy);
      if (standard) OSSL_PROVIDER_unload(standard);
    }
  };
  static Providers providers;
  ERR_clear_error();  // a missing legacy module only costs the older files
}

}  // namespace

std::string check_certificate(const std::string& path, const std::string& password) {
  const std::string file = "the certificate file " + path;
  if (password.size() > static_cast<size_t>(INT_MAX)) return "Error: the password for " + file + " is too long";

  load_providers();
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    int code = errno;
    if (code == ENOENT) return "Error: " + file + " does not exist";
    return "Error: cannot open " + file + ": " + std::strerror(code);
  }
  std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12_fp(in.get(), nullptr));
  in.reset();
  if (!p12) {
    ERR_clear_error();
    return "Error: " + file + " is not a PKCS#12 file";
  }

  const bool has_mac = PKCS12_mac_present(p12.get()) == 1;
  if (has_mac && !mac_matches(p12.get(), password)) {
    ERR_clear_error();
    return "Error: wrong password for " + file;
  }

  EVP_PKEY* raw_key = nullptr;
  X509* raw_cert = nullptr;
  STACK_OF(X509)* raw_chain = nullptr;
  int parsed = PKCS12_parse(p12.get(), password.c_str(), &raw_key, &raw_cert, &raw_chain);
  std::unique_ptr<EVP_PKEY, KeyFree> key(raw_key);
  std::unique_ptr<X509, CertFree> cert(raw_cert);
  std::unique_ptr<STACK_OF(X509), ChainFree> chain(raw_chain);
  if (parsed != 1) {
    // Without a MAC a wrong password shows only here, as contents that do not decrypt.
    if (!has_mac)
      return "Error: " + file + " cannot be opened with the given password" + openssl_reason();
    return "Error: " + file + " cannot be read" + openssl_reason();
  }
  ERR_clear_error();
  if (!key) return "Error: " + file + " holds no private key";
  if (!cert) return "Error: " + file + " holds no certificate";
  return {};
}

bool is_service_url(std::string_view url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;

  auto has_scheme = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  std::string_view rest;
  if (has_scheme("http://")) rest = url.substr(7);
  else if (has_scheme("https://")) rest = url.substr(8);
  else return false;

  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view after_host;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    after_host = authority.substr(close + 1);
  } else {
    size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    after_host = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (host.empty()) return false;
  if (after_host.empty()) return true;
  if (after_host.front() != ':') return false;
  std::string_view port = after_host.substr(1);
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

std::string check_comsign(const ComsignValues& values) {
  if (values.user.empty()) return "Error: the COMSIGN user (first value of -comsign) is empty";
  if (values.password.empty())
    return "Error: the COMSIGN password (second value of -comsign) is empty";

  struct Service {
    const std::string& url;
    const char* what;
  };
  const Service services[] = {
      {values.sign_service, "the COMSIGN signing service address (third value of -comsign)"},
      {values.cpdf_service, "the COMSIGN PDF service address (fourth value of -comsign)"},
  };
  for (const Service& service : services) {
    // The address is not quoted: it may carry a user name and password.
    if (service.url.empty()) return std::string("Error: ") + service.what + " is empty";
    if (!is_service_url(service.url))
      return std::string("Error: ") + service.what +
             " is not an http:// or https:// address with a host";
  }
  return {};
}

}  // namespace rendox
