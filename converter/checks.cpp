/*
 * Judges whether a signing setup can be used and words the refusal when it cannot. For a
 * certificate, the file is read whole into memory under a size limit, its bytes go to open_pkcs12,
 * and the verdict that comes back is turned into a sentence. For the signing service only the
 * given values are examined, with is_service_url judging both addresses. The first test that fails
 * decides the answer, and no state is kept between calls.
 */
#include "checks.h"

#include <climits>

#include "pkcs12.h"
#include "system.h"

namespace rendox {

namespace {

// Far above any certificate with its chain; a larger file is no certificate and is not read.
constexpr size_t kCertificateFileLimit = size_t{4} << 20;

}  // namespace

std::string check_certificate(const std::string& path, const std::string& password) {
  const std::string file = "the certificate file " + path;
  // open_pkcs12 requires a length below INT_MAX, since its OpenSSL version narrows it to an int;
  // this test must therefore stay ahead of that call.
  if (password.size() >= static_cast<size_t>(INT_MAX))
    return "Error: the password for " + file + " is too long";

  std::string bytes;
  std::string reason;
  // Every outcome but Read returns here, so past the switch `bytes` holds the complete file.
  switch (read_regular_file(path, kCertificateFileLimit, &bytes, &reason)) {
    case ReadOutcome::Read: break;
    case ReadOutcome::Missing: return "Error: " + file + " does not exist";
    case ReadOutcome::Failed: return "Error: cannot open " + file + ": " + reason;
    case ReadOutcome::NotRegular:
      return "Error: " + file + " is not a PKCS#12 file (not a regular file)";
    case ReadOutcome::TooLarge:
      // The shift turns bytes into MiB: 4194304 >> 20 gives 4, so the text follows the limit when
      // it changes.
      return "Error: " + file + " is not a PKCS#12 file (larger than " +
             std::to_string(kCertificateFileLimit >> 20) + " MiB)";
  }

  const Pkcs12Result opened = open_pkcs12(bytes, password);
  switch (opened.verdict) {
    case Pkcs12Verdict::Usable: return {};
    case Pkcs12Verdict::NotPkcs12: return "Error: " + file + " is not a PKCS#12 file";
    case Pkcs12Verdict::WrongPassword: return "Error: wrong password for " + file;
    case Pkcs12Verdict::Refused:
      return "Error: " + file +
             " cannot be opened with the given password (a wrong password, or contents that "
             "this system cannot read)";
    case Pkcs12Verdict::NoPrivateKey: return "Error: " + file + " holds no private key";
    case Pkcs12Verdict::NoCertificate: return "Error: " + file + " holds no certificate";
    case Pkcs12Verdict::Unreadable:
      // The reason can be empty, for instance when OpenSSL has queued no error; the brackets are
      // then left out.
      return "Error: " + file + " cannot be read" +
             (opened.reason.empty() ? std::string() : " (" + opened.reason + ")");
  }
  return "Error: " + file + " cannot be read";
}

bool is_service_url(std::string_view url) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // count as a control character.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;

  // Only the letters of the URL are lowered, so `scheme` must be passed in lower case.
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
  // User information ends at the last '@': "u:p@host:8080" leaves "host:8080", so the colon before
  // the password is not taken for the port's.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view after_host;
  // An IPv6 address has colons of its own, so the brackets delimit it: "[::1]:443" gives host
  // "::1" and after_host ":443".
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
  // Only the bracket form can fail here, as in "[::1]x"; the other branch leaves after_host empty
  // or starting at its colon.
  if (after_host.front() != ':') return false;
  std::string_view port = after_host.substr(1);
  // Five digits keep the value at 99999 or less, so the sum below cannot overflow. Leading zeros
  // count as digits: "00080" passes as 80, "000080" does not.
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
