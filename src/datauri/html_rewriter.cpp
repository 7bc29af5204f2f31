#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "datauri/datauri.h"
#include "datauri/internal.h"
#include "hostapi/hostapi.h"
#include "qorvel.h"
#include "tovrin.h"

namespace {

constexpr char16_t kEmbedFunction[] = u"HtmlEmbedImages";

constexpr char16_t kSourceOpenFailed[] = u"Can't open infile (%s) - Error %s";
constexpr char16_t kTargetOpenFailed[] = u"can't open outfile (%s)";
constexpr char16_t kNoOutput[] = u"result == NULL";
constexpr char16_t kTargetWriteFailed[] = u"can't write outfile (%s) - Error %s";

constexpr char16_t kAttribute[] = u"src=";
constexpr char16_t kAttributeStart[] = u"src=\"";
constexpr char16_t kScheme[] = u"file:";
// Lines of grouped content keep their images as references.
constexpr char16_t kGroupMarker[] = u"id='_vltgroup'";

constexpr char16_t kRelativeMail[] = u"../../system/mail";
constexpr char16_t kRelativeImages[] = u"../../system/images";
constexpr char16_t kFilesAuthConstant[] = u"NETFILESAUTH";
constexpr char16_t kServerMail[] = u"SYSTEMMAIL";
constexpr char16_t kServerImages[] = u"SYSTEMIMAGES";
constexpr size_t kServerValueChars = 1024;

// Values that start with one of these are read as local files.
constexpr const char16_t* kLocalPrefixes[] = {
    u"../../system/mail/", u"..\\..\\system\\mail\\", u"../../system/images/", u"..\\..\\system\\images\\",
    kScheme,
};

struct ImageExtension {
  const char16_t* text;
  size_t chars;
};
constexpr ImageExtension kImageExtensions[] = {{u".jpg", 4}, {u".png", 4}, {u".gif", 4}, {u".jpeg", 5}};

struct FileCloser {
  void operator()(IsamFile* file) const { UnicodeFclose(file); }
};
using OwnedFile = std::unique_ptr<IsamFile, FileCloser>;

struct ServerDirectories {
  std::u16string mail;
  std::u16string images;
};

// Fetched for every line, so a change of the host's values applies from the next line on.
ServerDirectories FetchServerDirectories() {
  ServerDirectories directories;
  if (sysconst_get(kFilesAuthConstant, 0) != 1) return directories;
  char16_t value[kServerValueChars] = {};
  const auto text = [&value] {
    const std::u16string_view written(value, kServerValueChars);
    return std::u16string(written.substr(0, written.find(u'\0')));
  };
  if (NetServerValue(kServerMail, value) != 0) directories.mail = text();
  if (NetServerValue(kServerImages, value) != 0) directories.images = text();
  return directories;
}

// A drive letter path: any character, then ":\" or ":/".
bool IsDrivePath(const char16_t* value) {
  return value[0] != u'\0' && value[1] == u':' && (value[2] == u'\\' || value[2] == u'/');
}

bool IsLocalReference(const char16_t* value) {
  if (IsDrivePath(value)) return true;
  for (const char16_t* prefix : kLocalPrefixes) {
    if (StartsWithNoCase(value, prefix)) return true;
  }
  return false;
}

// The text from the name's last '.' on begins with an image extension (what follows is not
// looked at).
bool HasImageExtension(const char16_t* name) {
  const std::u16string_view view(name);
  const size_t dot = view.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  const std::u16string_view extension = view.substr(dot);
  for (const ImageExtension& image : kImageExtensions) {
    if (extension.substr(0, image.chars) == std::u16string_view(image.text, image.chars)) return true;
  }
  return false;
}

// The data URI of the named image, trying the name as written and then URL-decoded.
hostapi::OwnedString DataUriOf(const char16_t* name) {
  hostapi::OwnedString uri(CreateDataUri(name));
  if (uri == nullptr) {
    const std::u16string decoded = UrlDecodeUtf8(name);
    uri.reset(CreateDataUri(decoded.c_str()));
  }
  return uri;
}

constexpr size_t kGroupMarkerChars = std::size(kGroupMarker) - 1;
constexpr size_t kNoMarker = std::u16string_view::npos;

// Case-sensitive; the comparison stops at the first difference, so it never reads past the
// text's terminator.
bool StartsWith(const char16_t* text, const char16_t* prefix) {
  for (size_t i = 0; prefix[i] != u'\0'; ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

// The first group marker in the line at or after `from`, as an offset from the line's start.
size_t FindGroupMarker(const char16_t* line, size_t from) {
  // Its '_' is rare in HTML, unlike its 'i': look for that first.
  constexpr size_t kAnchor = 4;
  static_assert(kGroupMarker[kAnchor] == u'_');
  const char16_t* const text = line + from;
  for (size_t i = 0; text[i] != u'\0'; ++i) {
    if (text[i] == u'_' && i >= kAnchor && StartsWith(text + i - kAnchor, kGroupMarker)) return from + i - kAnchor;
  }
  return kNoMarker;
}

// The first character at or after `text` that may begin "src=" (an 's' in either case), or the
// terminator.
char16_t* NextAttributeCandidate(char16_t* text) {
  while (*text != u'\0' && (*text | 0x20) != u's') ++text;
  return text;
}

// Appends the characters in [from, to) of the writable line with one call: the host takes
// terminated texts, so the line is cut at `to` for the call and mended after it.
void AppendRun(HostString out, char16_t* from, char16_t* to) {
  if (from == to) return;
  const char16_t kept = *to;
  *to = u'\0';
  CPStringAdd(out, from);
  *to = kept;
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

}  // namespace

int32_t HtmlEmbedImages(const char16_t* source, const char16_t* target) {
  OwnedFile in(IsamFopen(source, u"r"));
  if (in == nullptr) {
    datauri::Journal(hostapi::kFailure, kEmbedFunction, kSourceOpenFailed, source, sql_lasterror_details_ref());
    return 0;
  }
  OwnedFile out(IsamFopen(target, u"wu"));
  if (out == nullptr) {
    datauri::Journal(hostapi::kFailure, kEmbedFunction, kTargetOpenFailed, target);
    return 0;
  }
  // Declared after the files, so it goes first, then the target, then the source.
  hostapi::OwnedString output(CPStringCreate());
  if (output == nullptr) {
    datauri::Journal(hostapi::kFailure, kEmbedFunction, kNoOutput);
    return 0;
  }
  // A target that was not written whole must not pass for the embedded source.
  const auto write_failed = [target] {
    datauri::Journal(hostapi::kFailure, kEmbedFunction, kTargetWriteFailed, target, sql_lasterror_details_ref());
    return 0;
  };
  char16_t line[kHtmlLineChars];
  while (UnicodeFgets(line, static_cast<int32_t>(kHtmlLineChars), in.get()) != nullptr) {
    CPStringClear(output.get());
    EmbedImagesInLine(line, output.get());
    if (UnicodeFputs(CPStringGet(output.get()), out.get()) < 0) return write_failed();
  }
  output.reset();
  // The close writes what is still buffered, so it can fail too.
  if (UnicodeFclose(out.release()) != 0) return write_failed();
  return 1;
}

void EmbedImagesInLine(char16_t* line, HostString out) {
  const ServerDirectories directories = FetchServerDirectories();
  char16_t name[kHtmlNameChars];
  char16_t* position = line;
  // Characters passed over stay in the line until something else is appended: the host takes
  // them as one text instead of one call per character.
  char16_t* pending = line;
  const auto flush_to = [&pending, out](char16_t* end) {
    AppendRun(out, pending, end);
    pending = end;
  };
  // Searched once for the line, and again only where a server directory's rewrite changed it.
  size_t marker = FindGroupMarker(line, 0);

  while (*position != u'\0') {
    position = NextAttributeCandidate(position);
    if (*position == u'\0') break;
    if (!StartsWithNoCase(position, kAttribute)) {
      ++position;
      continue;
    }
    char16_t* quote = position + std::size(kAttribute) - 1;
    while (*quote == u' ') ++quote;
    if (*quote != u'"') {
      ++position;
      continue;
    }
    // One already written as "src=" and a double quote stays in the run.
    if (quote != position + std::size(kAttribute) - 1 || !StartsWith(position, kAttribute)) {
      flush_to(position);
      CPStringAdd(out, kAttributeStart);
      pending = quote + 1;
    }
    position = quote + 1;
    if (*position == u'\0') break;

    // Rewritten in the line itself, so the relative directory reaches the output even when the
    // image is not embedded.
    const size_t offset = static_cast<size_t>(position - line);
    const size_t room = kHtmlLineChars - offset;
    if (ReplacePathPrefix(position, directories.mail.c_str(), kRelativeMail, room) ||
        ReplacePathPrefix(position, directories.images.c_str(), kRelativeImages, room)) {
      // Only the text from here on changed: a marker that ends before it is still there.
      if (marker == kNoMarker || marker + kGroupMarkerChars > offset) {
        marker = FindGroupMarker(line, offset >= kGroupMarkerChars - 1 ? offset - (kGroupMarkerChars - 1) : 0);
      }
    }

    if (marker != kNoMarker || !IsLocalReference(position)) {
      ++position;
      continue;
    }

    char16_t* const reference = position;
    if (StartsWith(position, kScheme)) {
      position += std::size(kScheme) - 1;
      while (*position == u'/' || *position == u'\\') ++position;
    }
    if (CopyUntilQuote(name, position) == 0 || !HasImageExtension(name)) {
      position = reference + 1;
      continue;
    }
    hostapi::OwnedString uri = DataUriOf(name);
    if (uri == nullptr) {
      position = reference + 1;
      continue;
    }
    flush_to(reference);
    CPStringAddStr(out, uri.get());
    // A large image's text is held twice only while it is copied.
    uri.reset();
    // Onto the closing quote, which follows the URI.
    position += hostapi::TextLength(name);
    pending = position;
    ++position;
  }
  flush_to(position);
}

bool ReplacePathPrefix(char16_t* text, const char16_t* prefix, const char16_t* replacement, size_t room) {
  if (*prefix == u'\0' || !StartsWithNoCase(text, prefix)) return false;
  const size_t prefix_chars = hostapi::TextLength(prefix);
  const size_t replacement_chars = hostapi::TextLength(replacement);
  // The rest with its NUL.
  const size_t rest_chars = hostapi::TextLength(text + prefix_chars) + 1;
  if (replacement_chars + rest_chars > room) return false;
  std::memmove(text + replacement_chars, text + prefix_chars, rest_chars * sizeof(char16_t));
  std::memcpy(text, replacement, replacement_chars * sizeof(char16_t));
  return true;
}

bool StartsWithNoCase(const char16_t* text, const char16_t* prefix) {
  for (size_t i = 0; prefix[i] != u'\0'; ++i) {
    // The text's NUL differs from every prefix character, so a short text stops here.
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

int32_t CopyUntilQuote(char16_t* buffer, const char16_t* text) {
  // Only as far as the quote: the rest of the line is not looked at.
  size_t quote = 0;
  while (text[quote] != u'"' && text[quote] != u'\0') ++quote;
  if (text[quote] == u'\0' || quote >= kHtmlNameChars) return 0;
  std::char_traits<char16_t>::copy(buffer, text, quote);
  buffer[quote] = u'\0';
  return 1;
}
