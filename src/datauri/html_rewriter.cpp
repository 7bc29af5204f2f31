#include <cstdint>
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

constexpr std::u16string_view kRelativeMail = u"../../system/mail";
constexpr std::u16string_view kRelativeImages = u"../../system/images";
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

// The first group marker in the line, kept across the in-place rewrites of server directories
// so that the line is searched once, when a reference first needs it, and then only around what
// a rewrite changed.
class GroupMarker {
 public:
  explicit GroupMarker(const char16_t* line) : line_(line) {}

  bool Present() {
    if (!searched_) {
      first_ = Find(0, kNoMarker);
      searched_ = true;
    }
    return first_ != kNoMarker;
  }

  // The `removed` characters at `offset` were replaced by `inserted` others; the text behind
  // them moved as it was.
  void Replaced(size_t offset, size_t removed, size_t inserted) {
    if (!searched_) return;  // the search, when it comes, reads the line as it is then
    if (first_ != kNoMarker && first_ + kGroupMarkerChars <= offset) return;  // before the change
    const size_t from = offset >= kGroupMarkerChars - 1 ? offset - (kGroupMarkerChars - 1) : 0;
    if (first_ != kNoMarker && first_ < offset + removed) {
      first_ = Find(from, kNoMarker);  // it touched the replaced text: what follows is unknown
      return;
    }
    // Only a marker that touches the inserted text is new; the first one behind moved with it.
    const size_t found = Find(from, offset + inserted);
    if (found != kNoMarker) {
      first_ = found;
    } else if (first_ != kNoMarker) {
      first_ = first_ - removed + inserted;
    }
  }

 private:
  // The first marker that starts at or after `from` and before `limit`.
  size_t Find(size_t from, size_t limit) const {
    for (size_t at = from; at < limit && line_[at] != u'\0'; ++at) {
      if (line_[at] == kGroupMarker[0] && StartsWith(line_ + at, kGroupMarker)) return at;
    }
    return kNoMarker;
  }

  const char16_t* line_;
  bool searched_ = false;
  size_t first_ = kNoMarker;
};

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

// ReplacePathPrefix on a text of `chars` characters (its NUL not counted) and a prefix of
// `prefix_chars`, so that nothing is counted again at every attribute.
bool ReplacePrefix(char16_t* text, size_t chars, const char16_t* prefix, size_t prefix_chars,
                   std::u16string_view replacement, size_t room) {
  if (prefix_chars == 0 || !StartsWithNoCase(text, prefix)) return false;
  // The rest with its NUL.
  const size_t rest_chars = chars - prefix_chars + 1;
  if (replacement.size() + rest_chars > room) return false;
  std::memmove(text + replacement.size(), text + prefix_chars, rest_chars * sizeof(char16_t));
  std::memcpy(text, replacement.data(), replacement.size() * sizeof(char16_t));
  return true;
}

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
  GroupMarker marker(line);
  // Counted at the first server directory to compare, then kept across the rewrites.
  constexpr size_t kUncounted = SIZE_MAX;
  size_t length = kUncounted;
  // Step 4's rewrite of the value at the position.
  const auto rewrite = [line, &position, &length, &marker](const std::u16string& directory,
                                                         std::u16string_view relative) {
    if (directory.empty()) return false;
    if (length == kUncounted) length = hostapi::TextLength(line);
    const size_t offset = static_cast<size_t>(position - line);
    if (!ReplacePrefix(position, length - offset, directory.c_str(), directory.size(), relative,
                       kHtmlLineChars - offset)) {
      return false;
    }
    marker.Replaced(offset, directory.size(), relative.size());
    length = length - directory.size() + relative.size();
    return true;
  };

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
    if (!rewrite(directories.mail, kRelativeMail)) rewrite(directories.images, kRelativeImages);

    // Both tests only read the line, so the cheap one goes first.
    if (!IsLocalReference(position) || marker.Present()) {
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
  return ReplacePrefix(text, hostapi::TextLength(text), prefix, hostapi::TextLength(prefix), replacement, room);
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
