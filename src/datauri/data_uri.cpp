// "data:" URIs: a file's whole content in base64 behind its MIME type, and the test for that form.
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "base64/base64.h"
#include "datauri/datauri.h"
#include "datauri/internal.h"
#include "hostapi/hostapi.h"
#include "qorvel.h"

namespace {

constexpr size_t kMimeBufferChars = 1024;
constexpr char16_t kPrefix[] = u"data:";
constexpr char16_t kMarker[] = u";base64,";
constexpr char16_t kDefaultMimeType[] = u"application/octet-stream";

}  // namespace

HostString CreateDataUri(const char16_t* path) {
  // The type comes from the text after the path's last '.', looked up as it stands (no case
  // folding): a '.' in a directory name or a trailing '.' finds nothing.
  char16_t mimeType[kMimeBufferChars];
  const std::u16string_view text = path != nullptr ? std::u16string_view(path) : std::u16string_view();
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string_view::npos || !ExtensionToMimeType(path + dot + 1, mimeType)) {
    hostapi::CopyText(mimeType, kMimeBufferChars, kDefaultMimeType);
  }

  // GetFileData journals every failure itself.
  std::string bytes;
  if (!GetFileData(path, bytes)) return nullptr;

  hostapi::OwnedString uri(CPStringCreate());
  if (!uri) {
    sql_exception_runtime_error(u"datauri == NULL");
    return nullptr;
  }
  std::u16string payload;
  try {
    payload = Base64EncodeW(bytes.data(), bytes.size());
  } catch (const std::bad_alloc&) {
    // Nothing may leave the module as an exception.
    datauri::Journal(hostapi::kFailure, u"CreateDataUri", u"not enough memory for the data URI of %s", path);
    return nullptr;
  }
  // Gone before the payload is copied: a large image's bytes, payload and URI are never all held.
  std::string().swap(bytes);
  CPStringAdd(uri.get(), kPrefix);
  CPStringAdd(uri.get(), mimeType);
  CPStringAdd(uri.get(), kMarker);
  CPStringAdd(uri.get(), payload.c_str());
  return uri.release();
}

int32_t IsDataUri(const char16_t* text) {
  if (text == nullptr) return 0;
  const std::u16string_view view(text);
  // "data:" holds no ';', so a marker found anywhere lies after the prefix.
  return view.starts_with(kPrefix) && view.find(kMarker) != std::u16string_view::npos ? 1 : 0;
}
