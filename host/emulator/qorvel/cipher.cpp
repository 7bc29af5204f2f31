// The password cipher (AES-256-GCM through libgcrypt, under a key from the settings, never a
// built-in one) and the legacy string coding.
#include <gcrypt.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hostemu.h"
#include "internal.h"
#include "qorvel/data.h"
#include "qorvel.h"

namespace {

// Encrypts and decrypts texts under one process-wide state: the algorithm number, an optional key
// and the last result, guarded by a single mutex. Both crypt calls pass the same gate,
// ready_to_crypt, which empties the old result and fetches the key. Encryption then turns UTF-16
// into UTF-8, seals it and writes a mark letter followed by base64 of nonce, ciphertext and tag;
// decryption walks that path backwards and checks each stage. Errors go to the host's last error
// text and the call returns null. The legacy coding stands apart and uses neither key nor lock.
constexpr int32_t kAesGcm = 3;  // the only algorithm this stand-in implements
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr char16_t kFormMark = u'G';
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using Key = std::array<unsigned char, kKeyBytes>;

std::mutex cipher_mutex;
// Starts at a number other than kAesGcm, so the crypt calls fail until crypt_set_algorithm(3) has
// been called.
int32_t algorithm = 1;
bool key_set = false;
Key key{};
std::u16string result;  // what the last crypt call handed out; the host owns it

void wipe(void* data, size_t bytes) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing of memory that
  // is about to be released.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (bytes-- > 0) *p++ = 0;
}
template <class Container>
void wipe(Container& c) {
  // The overwrite must come before clear(), which sets the size to 0 and would leave nothing to
  // wipe.
  wipe(c.data(), c.size() * sizeof(c[0]));
  c.clear();
}

void fail(const char16_t* operation, const std::u16string& why) {
  hostemu::detail::set_last_error_text(std::u16string(operation) + u": " + why);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parse_key(std::string_view hex, Key* out) {
  // Two digits make a byte, so exactly 64 are needed; "4f" gives 4 * 16 + 15 = 79. A bad digit
  // further on leaves `out` partly filled, so callers use it only on true.
  if (hex.size() != 2 * kKeyBytes) return false;
  for (size_t i = 0; i < kKeyBytes; ++i) {
    const int high = hex_value(hex[2 * i]);
    const int low = hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*out)[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// The key set through the control API, else the one in the process environment.
bool current_key(Key* out, std::u16string* why) {
  // A key set by set_cipher_key wins, and the environment is then not even looked at. An empty
  // variable counts as no key, a malformed one as an error of its own.
  if (key_set) {
    *out = key;
    return true;
  }
  const char* configured = std::getenv("HOSTEMU_CIPHER_KEY");
  if (configured == nullptr || *configured == '\0') {
    *why = u"no cipher key is set";
    return false;
  }
  if (!parse_key(configured, out)) {
    *why = u"HOSTEMU_CIPHER_KEY is not 64 hexadecimal digits";
    return false;
  }
  return true;
}

bool gcrypt_ready() {
  // The outcome is decided once per process: a failed version check stays failed for every later
  // call.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      ready = true;  // someone else in the process initialised it
      return;
    }
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) return;
    // The key lives in ordinary memory and is wiped by hand; no locked pool is needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    ready = true;
  });
  return ready;
}

// Well-formed UTF-16 to UTF-8; false on an unpaired surrogate, which has no UTF-8 form.
bool strict_utf8(std::u16string_view text, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // The bounds test comes first, so a high surrogate at the very end is refused without
      // reading past the view.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;  // the pair's second half
    }
  }
  *out = hostemu::detail::to_utf8(text);
  return true;
}

// True when `bytes` is well-formed UTF-8 without a NUL (which would end the host's text).
bool well_formed_utf8(const std::vector<unsigned char>& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = bytes[i];
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    // Bounds for the second byte alone; the lead bytes below narrow them. E0 needs at least A0 and
    // F0 at least 90, which rules out overlong forms; ED stops at 9F to exclude surrogates, and F4
    // at 8F to stay within U+10FFFF. So E0 80 80 is refused although its shape is right.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The length test guards the reads after it: a sequence cut off by the end of the data is
    // refused.
    if (i + length > bytes.size() || bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::u16string base64_encode(const std::vector<unsigned char>& bytes) {
  std::u16string out;
  // Four characters for three bytes, rounded up, without padding: 1 byte takes 2 characters, 2
  // bytes take 3.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(static_cast<char16_t>(kBase64[(v >> shift) & 63]));
  }
  const size_t rest = bytes.size() - i;
  // A single byte fills the first character and two bits of the second, the rest being zero: 0x41
  // becomes "QQ". base64_decode relies on those zero bits.
  if (rest == 1) {
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    for (int shift : {18, 12}) out.push_back(static_cast<char16_t>(kBase64[(v >> shift) & 63]));
  } else if (rest == 2) {
    const uint32_t v = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8;
    for (int shift : {18, 12, 6}) out.push_back(static_cast<char16_t>(kBase64[(v >> shift) & 63]));
  }
  return out;
}

int base64_value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

// Unpadded standard base64, canonical only: a text whose last character carries set bits past
// the data is refused, so that every change of the text is a change of the bytes.
bool base64_decode(std::u16string_view text, std::vector<unsigned char>* out) {
  // One character over a multiple of four carries only 6 bits, too few for a byte, so no encoding
  // has that length.
  if (text.size() % 4 == 1) return false;
  out->clear();
  out->reserve(text.size() * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char16_t c : text) {
    const int value = base64_value(c);
    if (value < 0) return false;
    // Older bits may run off the top of the 32-bit buffer; only the low `bits` bits are still
    // waiting to be used.
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
    }
  }
  // The leftover bits must be zero. "QQ" leaves 0000 and decodes to 0x41; "QR" would give the same
  // byte but leaves 0001, so it is refused.
  return (buffer & ((1u << bits) - 1)) == 0;
}

// The legacy string coding: ASCII letters rotate by 13 and digits by 5, every other character
// stays, so that coding twice gives the text back.
char16_t legacy_rotate(char16_t c) {
  // The alphabet wraps round: 'n' is 13, and (13 + 13) % 26 = 0 gives 'a'. In the same way '7'
  // becomes (7 + 5) % 10 = 2.
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(u'a' + (c - u'a' + 13) % 26);
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(u'A' + (c - u'A' + 13) % 26);
  if (c >= u'0' && c <= u'9') return static_cast<char16_t>(u'0' + (c - u'0' + 5) % 10);
  return c;
}

// Owns the libgcrypt handle, so that every return and exception closes it, also when open_cipher
// fails after the handle was opened.
struct CipherHandle {
  gcry_cipher_hd_t handle = nullptr;
  ~CipherHandle() {
    if (handle != nullptr) gcry_cipher_close(handle);
  }
};

// A handle for AES-256-GCM under `k` with `nonce`; the error text otherwise.
bool open_cipher(CipherHandle* cipher, const Key& k, const unsigned char* nonce, std::u16string* why) {
  gcry_error_t error = gcry_cipher_open(&cipher->handle, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0);
  if (error == 0) error = gcry_cipher_setkey(cipher->handle, k.data(), k.size());
  if (error == 0) error = gcry_cipher_setiv(cipher->handle, nonce, kNonceBytes);
  // The one encrypt or decrypt call that follows carries the whole text, so it is announced as the
  // last.
  if (error == 0) error = gcry_cipher_final(cipher->handle);
  if (error != 0) {
    *why = u"libgcrypt: " + hostemu::detail::from_utf8(gcry_strerror(error));
    return false;
  }
  return true;
}

// The checks every crypt call makes first; the key on success.
bool ready_to_crypt(const char* name, const char16_t* operation, const char16_t* text, Key* k) {
  // Expects cipher_mutex to be held. The previous result is emptied even when this call goes on to
  // fail, so callers must copy a returned text before the next crypt call.
  wipe(result);
  // Tested before the other conditions, so an armed failure is used up even if the call would have
  // failed anyway.
  if (hostemu::detail::should_fail(name)) {
    fail(operation, u"the cipher is not available");
    return false;
  }
  if (algorithm != kAesGcm) {
    fail(operation, u"algorithm " + hostemu::detail::format(u"%d", algorithm) + u" is not available");
    return false;
  }
  if (text == nullptr) {
    fail(operation, u"no text given");
    return false;
  }
  if (!gcrypt_ready()) {
    fail(operation, u"libgcrypt could not be initialised");
    return false;
  }
  std::u16string why;
  if (!current_key(k, &why)) {
    fail(operation, why);
    return false;
  }
  return true;
}

}  // namespace

namespace hostemu::detail {

void reset_cipher() {
  std::lock_guard lock(cipher_mutex);
  algorithm = 1;
  wipe(result);
}

}  // namespace hostemu::detail

namespace hostemu {

bool set_cipher_key(const std::string& hex) {
  Key parsed{};
  // Parsing goes into a local, so a malformed text leaves the key in force untouched.
  if (!parse_key(hex, &parsed)) return false;
  std::lock_guard lock(cipher_mutex);
  key = parsed;
  key_set = true;
  wipe(parsed.data(), parsed.size());
  return true;
}

void clear_cipher_key() {
  std::lock_guard lock(cipher_mutex);
  wipe(key.data(), key.size());
  // From here on current_key falls back to the environment variable.
  key_set = false;
}

std::u16string legacy_code(const std::u16string& text) {
  std::u16string coded = text;
  for (char16_t& c : coded) c = legacy_rotate(c);
  return coded;
}

}  // namespace hostemu

extern "C" {

int32_t crypt_current_algorithm(void) {
  std::lock_guard lock(cipher_mutex);
  return algorithm;
}

int32_t crypt_set_algorithm(int32_t number) {
  std::lock_guard lock(cipher_mutex);
  const int32_t previous = algorithm;
  // Any number is accepted; an unsupported one shows up only when a crypt call is made.
  algorithm = number;
  return previous;
}

const char16_t* crypt_buffer_crypt(const char16_t* text, int32_t /*mode*/) {
  try {
    std::lock_guard lock(cipher_mutex);
    Key k{};
    if (!ready_to_crypt("crypt_buffer_crypt", u"crypt_buffer_crypt", text, &k)) return nullptr;
    std::string plain;
    if (!strict_utf8(text, &plain)) {
      wipe(k.data(), k.size());
      fail(u"crypt_buffer_crypt", u"the text is not well-formed UTF-16");
      return nullptr;
    }
    // Layout: 12 bytes of nonce, the ciphertext (as long as the plain text), 16 bytes of tag. Five
    // ASCII letters make 33 bytes, hence 44 base64 characters and 45 with the mark.
    std::vector<unsigned char> sealed(kNonceBytes + plain.size() + kTagBytes);
    // GCM must not repeat a nonce under one key, so each call draws a new one; the same text
    // therefore encrypts to a different form each time.
    gcry_create_nonce(sealed.data(), kNonceBytes);
    CipherHandle cipher;
    std::u16string why;
    bool done = open_cipher(&cipher, k, sealed.data(), &why);
    // The cipher handle has its key by now, so this copy goes before the outcome is looked at,
    // covering success and failure alike.
    wipe(k.data(), k.size());
    if (done) {
      gcry_error_t error = gcry_cipher_encrypt(cipher.handle, sealed.data() + kNonceBytes, plain.size(), plain.data(),
                                               plain.size());
      if (error == 0) error = gcry_cipher_gettag(cipher.handle, sealed.data() + kNonceBytes + plain.size(), kTagBytes);
      if (error != 0) why = u"libgcrypt: " + hostemu::detail::from_utf8(gcry_strerror(error));
      done = error == 0;
    }
    wipe(plain);
    if (!done) {
      fail(u"crypt_buffer_crypt", why);
      return nullptr;
    }
    result = kFormMark + base64_encode(sealed);
    return result.c_str();
  } catch (...) {
    fail(u"crypt_buffer_crypt", u"out of memory");
    return nullptr;
  }
}

const char16_t* crypt_buffer_decrypt(const char16_t* text, int32_t /*mode*/) {
  try {
    std::lock_guard lock(cipher_mutex);
    Key k{};
    if (!ready_to_crypt("crypt_buffer_decrypt", u"crypt_buffer_decrypt", text, &k)) return nullptr;
    std::vector<unsigned char> sealed;
    const std::u16string_view form(text);
    // The order matters: the mark is tested before substr(1), and the size test keeps the
    // subtraction below from wrapping. The empty text has the shortest form, 28 bytes.
    if (form.empty() || form[0] != kFormMark || !base64_decode(form.substr(1), &sealed) ||
        sealed.size() < kNonceBytes + kTagBytes) {
      wipe(k.data(), k.size());
      fail(u"crypt_buffer_decrypt", u"the text is not an encrypted form");
      return nullptr;
    }
    const size_t length = sealed.size() - kNonceBytes - kTagBytes;
    std::vector<unsigned char> plain(length);
    CipherHandle cipher;
    std::u16string why;
    bool done = open_cipher(&cipher, k, sealed.data(), &why);
    wipe(k.data(), k.size());
    if (done) {
      gcry_error_t error = gcry_cipher_decrypt(cipher.handle, plain.data(), length, sealed.data() + kNonceBytes, length);
      // The plain text is already in `plain` here but counts only once the tag matches; until then
      // nothing is handed out, and a mismatch wipes it.
      if (error == 0) error = gcry_cipher_checktag(cipher.handle, sealed.data() + kNonceBytes + length, kTagBytes);
      if (gcry_err_code(error) == GPG_ERR_CHECKSUM) {
        why = u"the encrypted form does not verify under this key";
      } else if (error != 0) {
        why = u"libgcrypt: " + hostemu::detail::from_utf8(gcry_strerror(error));
      }
      done = error == 0;
    }
    // This also refuses a NUL, at which a caller reading the returned pointer would stop early.
    if (done && !well_formed_utf8(plain)) {
      why = u"the decrypted text is not well-formed UTF-8";
      done = false;
    }
    if (!done) {
      wipe(plain);
      fail(u"crypt_buffer_decrypt", why);
      return nullptr;
    }
    result = hostemu::detail::from_utf8(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    wipe(plain);
    return result.c_str();
  } catch (...) {
    fail(u"crypt_buffer_decrypt", u"out of memory");
    return nullptr;
  }
}

int32_t sql_codestring(char16_t* buffer, int32_t /*mode*/) {
  if (buffer == nullptr) return 0;
  // Works in place: no character turns into a NUL, so the length stays and the loop ends at the
  // original terminator.
  for (char16_t* c = buffer; *c != u'\0'; ++c) *c = legacy_rotate(*c);
  return 1;
}

}  // extern "C"
