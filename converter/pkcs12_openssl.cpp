// PKCS#12 with OpenSSL. PKCS12_parse is not used: it insists on a MAC and so refuses valid
// files without one. The bags are opened here instead, after the MAC when there is one.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pkcs12.h"

namespace rendox {

namespace {

struct Pkcs12Free {
  void operator()(PKCS12* p12) const { PKCS12_free(p12); }
};
struct AuthSafesFree {
  void operator()(STACK_OF(PKCS7) * safes) const { sk_PKCS7_pop_free(safes, PKCS7_free); }
};
struct BagsFree {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * bags) const {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
};
struct KeyInfoFree {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsFree>;

// The password as OpenSSL takes it; a null text is the "no password" form.
struct Password {
  const char* text;
  int length;
};

struct Contents {
  bool key = false;
  bool certificate = false;
};

enum class Opened { Yes, RefusesPassword, Unreadable };

// Nested safe contents deeper than this are no export of any tool, only a way to recurse.
constexpr int kMaxNesting = 8;

Opened read_key(const PKCS8_PRIV_KEY_INFO* info, Contents* found) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKCS82PKEY(info));
  if (!key) return Opened::Unreadable;
  found->key = true;
  return Opened::Yes;
}

// A bag that does not decrypt under the password gives RefusesPassword.
Opened read_bags(const STACK_OF(PKCS12_SAFEBAG) * bags, Password password, int depth,
                 Contents* found) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    Opened opened = Opened::Yes;
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag: opened = read_key(PKCS12_SAFEBAG_get0_p8inf(bag), found); break;
      case NID_pkcs8ShroudedKeyBag: {
        std::unique_ptr<PKCS8_PRIV_KEY_INFO, KeyInfoFree> info(
            PKCS12_decrypt_skey(bag, password.text, password.length));
        opened = info ? read_key(info.get(), found) : Opened::RefusesPassword;
        break;
      }
      case NID_certBag:
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
          std::unique_ptr<X509, CertFree> cert(PKCS12_SAFEBAG_get1_cert(bag));
          if (!cert) opened = Opened::Unreadable;
          else found->certificate = true;
        }
        break;
      case NID_safeContentsBag:
        opened = depth < kMaxNesting
                     ? read_bags(PKCS12_SAFEBAG_get0_safes(bag), password, depth + 1, found)
                     : Opened::Unreadable;
        break;
      default: break;  // CRLs and secrets play no part in signing
    }
    if (opened != Opened::Yes) return opened;
  }
  return Opened::Yes;
}

Opened read_contents(PKCS12* p12, Password password, Contents* found) {
  *found = Contents{};
  std::unique_ptr<STACK_OF(PKCS7), AuthSafesFree> safes(PKCS12_unpack_authsafes(p12));
  if (!safes) return Opened::Unreadable;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    Bags bags;
    if (PKCS7_type_is_data(safe)) {
      bags.reset(PKCS12_unpack_p7data(safe));
      if (!bags) return Opened::Unreadable;
    } else if (PKCS7_type_is_encrypted(safe)) {
      bags.reset(PKCS12_unpack_p7encdata(safe, password.text, password.length));
      if (!bags) return Opened::RefusesPassword;
    } else {
      return Opened::Unreadable;  // public-key privacy mode: no password opens it
    }
    Opened opened = read_bags(bags.get(), password, 0, found);
    if (opened != Opened::Yes) return opened;
  }
  return Opened::Yes;
}

// OpenSSL's reason for the last failure, for texts where it helps; it never holds the password.
std::string openssl_reason() {
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  return reason ? reason : "";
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

Pkcs12Result open_pkcs12(std::string_view bytes, const std::string& password) {
  load_providers();

  const unsigned char* next = reinterpret_cast<const unsigned char*>(bytes.data());
  std::unique_ptr<PKCS12, Pkcs12Free> p12(
      d2i_PKCS12(nullptr, &next, static_cast<long>(bytes.size())));
  if (!p12) {
    ERR_clear_error();
    return {Pkcs12Verdict::NotPkcs12, ""};
  }

  const Password given{password.c_str(), static_cast<int>(password.size())};
  const Password none{nullptr, 0};
  std::vector<Password> forms = {given};
  if (password.empty()) forms.push_back(none);

  const bool has_mac = PKCS12_mac_present(p12.get()) == 1;
  if (has_mac) {
    // The MAC decides the password, and which form of an empty one the exporter used.
    auto proven = std::find_if(forms.begin(), forms.end(), [&](const Password& form) {
      return PKCS12_verify_mac(p12.get(), form.text, form.length) == 1;
    });
    ERR_clear_error();
    if (proven == forms.end()) return {Pkcs12Verdict::WrongPassword, ""};
    forms = {*proven};
  }

  Contents found;
  Opened opened = Opened::RefusesPassword;
  for (const Password& form : forms) {
    opened = read_contents(p12.get(), form, &found);
    if (opened != Opened::RefusesPassword) break;
  }
  // With a MAC the password is proven; contents that then do not decrypt are damaged.
  if (opened == Opened::RefusesPassword && !has_mac) {
    ERR_clear_error();
    return {Pkcs12Verdict::WrongPassword, ""};
  }
  if (opened != Opened::Yes) return {Pkcs12Verdict::Unreadable, openssl_reason()};
  ERR_clear_error();
  if (!found.key) return {Pkcs12Verdict::NoPrivateKey, ""};
  if (!found.certificate) return {Pkcs12Verdict::NoCertificate, ""};
  return {Pkcs12Verdict::Usable, ""};
}

}  // namespace rendox
