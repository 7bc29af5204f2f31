// PKCS#12 with the system's certificate API: the file is imported into a store in memory and
// the private key of its certificate acquired. PFXVerifyPassword is not used: the import itself
// proves the password, with or without a MAC (and Wine's PFXVerifyPassword always says no).
#include "win32_support.h"

#include <wincrypt.h>

#include <memory>
#include <vector>

#include "pkcs12.h"

namespace rendox {

namespace {

struct StoreCloser {
  void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

// Import with flags 0 keeps the keys in key containers of the user's profile; a check must
// leave none behind, so each certificate's container is deleted again.
void delete_key_container(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!::CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
    return;
  std::vector<BYTE> buffer(size);
  if (!::CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                           &size))
    return;
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  HCRYPTPROV deleted = 0;
  ::CryptAcquireContextW(&deleted, info->pwszContainerName, info->pwszProvName,
                         info->dwProvType,
                         CRYPT_DELETEKEYSET | (info->dwFlags & CRYPT_MACHINE_KEYSET));
}

bool has_private_key(PCCERT_CONTEXT cert) {
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
  DWORD spec = 0;
  BOOL release = FALSE;
  // Without CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG the handle is a CryptoAPI provider.
  if (!::CryptAcquireCertificatePrivateKey(cert, CRYPT_ACQUIRE_SILENT_FLAG, nullptr, &key, &spec,
                                           &release))
    return false;
  if (release) ::CryptReleaseContext(key, 0);
  return true;
}

}  // namespace

Pkcs12Result open_pkcs12(std::string_view bytes, const std::string& password) {
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes.size()),
                       reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  if (!::PFXIsPFXBlob(&blob)) return {Pkcs12Verdict::NotPkcs12, ""};

  const std::wstring wide_password = to_wide(password);
  std::vector<const wchar_t*> forms = {wide_password.c_str()};
  if (password.empty()) forms.push_back(nullptr);  // the "no password" form of an empty one

  // Windows names a wrong password (ERROR_INVALID_PASSWORD, also as its HRESULT); Wine's crypt32
  // sets no error at all, for a wrong password as for contents it cannot read.
  Store store;
  Pkcs12Verdict refusal = Pkcs12Verdict::Unreadable;
  DWORD code = ERROR_SUCCESS;
  for (const wchar_t* form : forms) {
    ::SetLastError(ERROR_SUCCESS);
    store.reset(::PFXImportCertStore(&blob, form, 0));
    if (store) break;
    code = ::GetLastError();
    const bool wrong_password = code == ERROR_INVALID_PASSWORD ||
                                code == static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_INVALID_PASSWORD));
    refusal = wrong_password          ? Pkcs12Verdict::WrongPassword
              : code == ERROR_SUCCESS ? Pkcs12Verdict::Refused
                                      : Pkcs12Verdict::Unreadable;
    if (refusal == Pkcs12Verdict::Unreadable) break;
  }
  if (!store)
    return {refusal, refusal == Pkcs12Verdict::Unreadable ? system_error_text(code) : ""};

  bool certificate = false;
  bool key = false;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = ::CertEnumCertificatesInStore(store.get(), cert)) != nullptr) {
    certificate = true;
    if (!key) key = has_private_key(cert);
    delete_key_container(cert);
  }
  if (!certificate) return {Pkcs12Verdict::NoCertificate, ""};
  if (!key) return {Pkcs12Verdict::NoPrivateKey, ""};
  return {Pkcs12Verdict::Usable, ""};
}

}  // namespace rendox
