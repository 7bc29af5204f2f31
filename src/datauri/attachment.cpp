// Storing "data:" URIs and byte strings as attachments under fresh temporary names. Failures
// reach the caller as the host's INTERFACE messages 55 to 60.
#include <algorithm>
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

constexpr char16_t kProgram[] = u"INTERFACE";
constexpr int32_t kExtensionRefused = 55;
constexpr int32_t kNotStored = 56;
constexpr int32_t kNotDataUri = 57;
constexpr int32_t kNoData = 58;
constexpr int32_t kTooBig = 59;
constexpr int32_t kNoExtension = 60;

constexpr size_t kExtensionChars = 128;
constexpr size_t kNameChars = 1024;  // what sql_tmpfile writes into
constexpr size_t kLimitTextChars = 128;

constexpr char16_t kPrefix[] = u"data:";
constexpr char16_t kMarker[] = u";base64,";

// Replaces the caller's message with `text`, cut to the capacity and always NUL-terminated; a
// cut never leaves half of a surrogate pair. Capacity 0: nothing is written.
void CopyMessage(char16_t* message, size_t capacity, const char16_t* text) {
  if (message == nullptr || capacity == 0) return;
  const std::u16string_view view = text != nullptr ? std::u16string_view(text) : std::u16string_view();
  size_t length = std::min(view.size(), capacity - 1);
  if (length < view.size() && length > 0 && view[length - 1] >= 0xD800 && view[length - 1] <= 0xDBFF) --length;
  std::copy_n(view.data(), length, message);
  message[length] = u'\0';
}

// The host's text is copied at once: the host may reuse it at its next message.
void Message(char16_t* message, size_t capacity, int32_t number) {
  CopyMessage(message, capacity, sql_message(kProgram, number));
}
void Message(char16_t* message, size_t capacity, int32_t number, const char16_t* argument) {
  CopyMessage(message, capacity, sql_message(kProgram, number, argument));
}

}  // namespace

int32_t DataUriToAttachment(const char16_t* uri, const char16_t* extension, int64_t opaque, char16_t* message,
                            size_t messageCapacity) {
  if (IsDataUri(uri) == 0) {
    Message(message, messageCapacity, kNotDataUri);
    return 0;
  }
  const std::u16string_view text(uri);
  // The type runs to the first ';': parameters before the marker are dropped, the type may be
  // empty. The marker starts with ';', so there always is one.
  const size_t typeEnd = text.find(u';', std::size(kPrefix) - 1);
  std::u16string mimeType(text.substr(std::size(kPrefix) - 1, typeEnd - (std::size(kPrefix) - 1)));
  const size_t marker = text.find(kMarker);
  std::string bytes;
  try {
    bytes = Base64DecodeW(std::u16string(text.substr(marker + std::size(kMarker) - 1)));
  } catch (const std::bad_alloc&) {
    // More than memory can hold cannot be stored; nothing may leave the module as an exception.
    Message(message, messageCapacity, kNotStored);
    return 0;
  }
  if (bytes.empty()) {
    Message(message, messageCapacity, kNoData);
    return 0;
  }
  return SaveAttachment(bytes, extension, std::move(mimeType), opaque, message, messageCapacity) ? 1 : 0;
}

bool SaveAttachment(const std::string& bytes, const char16_t* extension, std::u16string mimeType, int64_t opaque,
                    char16_t* message, size_t messageCapacity) {
  // The caller's extension is used as given, however long: the host judges it, and a name that
  // it would make too long is refused below as a store that failed. Only the table's extension
  // (at most 12 characters) goes through the local buffer.
  char16_t tableExtension[kExtensionChars];
  const char16_t* chosen = extension;
  if (chosen == nullptr || *chosen == u'\0') {
    MimeTypeToExtension(mimeType, tableExtension);
    chosen = tableExtension;
  }
  if (*chosen == u'\0') {
    Message(message, messageCapacity, kNoExtension);
    return false;
  }
  if (sql_check_ext(chosen) == 0) {
    Message(message, messageCapacity, kExtensionRefused, chosen);
    return false;
  }

  const int64_t limit = std::max<int64_t>(GetMaxEmbedSize(), 0);
  if (bytes.size() > static_cast<uint64_t>(limit)) {
    // %lld: the limit is 64-bit and may exceed 2^31.
    char16_t limitText[kLimitTextChars];
    IsamSprintf(limitText, u"%lld", static_cast<long long>(limit));
    Message(message, messageCapacity, kTooBig, limitText);
    return false;
  }

  // The temporary name is taken only once every check has passed.
  char16_t name[kNameChars];
  name[0] = u'\0';
  sql_tmpfile(name);
  name[kNameChars - 1] = u'\0';
  const bool named = hostapi::AppendText(name, kNameChars, chosen);
  if (named && sql_attachment_set_data(name, bytes.data(), bytes.size(), opaque, 1) != 0) return true;

  // A name that cannot hold the extension is journalled as the bare temporary name.
  datauri::Journal(hostapi::kFailure, u"SaveAttachment", u"can't write file %s", name);
  Message(message, messageCapacity, kNotStored);
  return false;
}
