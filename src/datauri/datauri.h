// datauri: the HTML image embedding unit. It rewrites HTML so that its local images become
// "data:" URIs, reads file data within the size limit, stores data URIs as attachments, and
// names MIME types by file extension and back.
//
// Every text is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "tovrin.h"

// ---- MIME tables ----------------------------------------------------------------------------
// Two ordered maps with exact, case-sensitive keys in code-unit order, each built on its first
// lookup and only read afterwards (lookups from several threads are safe).

// File extension without its dot -> MIME type: 984 entries. Where the rows name an extension
// twice (wmz, sub), the first row decides.
using ExtensionMimeTable = std::map<std::u16string, std::u16string>;
// MIME type -> file extension without its dot: 768 entries.
using MimeExtensionTable = std::map<std::u16string, std::u16string>;

// The least room, in wide characters with the NUL, that the lookups below need in `buffer`:
// the longest type has 73 characters; "." and the longest extension make 12.
inline constexpr size_t kMimeTypeBufferChars = 74;
inline constexpr size_t kExtensionBufferChars = 13;

// A new table, made from the built-in rows in their order. The lookups below keep their own.
ExtensionMimeTable BuildExtensionMimeTable();
MimeExtensionTable BuildMimeExtensionTable();

// The MIME type of `extension` (NUL-terminated, not null, without its leading dot) into `buffer`
// of at least kMimeTypeBufferChars, with its NUL; true when the extension is known. On false the
// buffer is not written at all.
bool ExtensionToMimeType(const char16_t* extension, char16_t* buffer);

// The extension for MIME type `type` into `buffer` of at least kExtensionBufferChars, as "."
// and the extension, with its NUL. An unknown type leaves the empty text: the first character
// is set to NUL before the lookup.
void MimeTypeToExtension(const std::u16string& type, char16_t* buffer);

// ---- File data --------------------------------------------------------------------------------
// The largest source, in bytes, that is embedded or stored as an attachment: configuration
// integer 264 (default 367001600), kept for the load once it is not 0.
int64_t GetMaxEmbedSize();
// Reads the whole source `path` (a stored attachment, else a local file; may be null) into
// `bytes` (passed empty). True when it was read whole and is not larger than the limit; every
// failure is journalled.
bool GetFileData(const char16_t* path, std::string& bytes);
// The two readers behind GetFileData. They set `size` to the source's size as told in the
// implementation and give whether the source could be read (a local file over `limit` gives true
// with its size set and `bytes` untouched).
bool ReadAttachmentData(const char16_t* path, std::string& bytes, uint64_t& size, uint64_t limit);
bool ReadLocalFileData(const char16_t* path, std::string& bytes, uint64_t& size, uint64_t limit);

// ---- Data URIs ------------------------------------------------------------------------------
// "data:" + MIME type (by the path's last extension, else "application/octet-stream") +
// ";base64," + the file's bytes in base64. A new host string that the caller deletes, or null
// when the file cannot be read.
HostString CreateDataUri(const char16_t* path);
// 1 when `text` begins with "data:" and holds ";base64," (both case-sensitive).
int32_t IsDataUri(const char16_t* text);

// ---- HTML image embedding -------------------------------------------------------------------
// Copies the HTML file `source` into `target` line by line, replacing the double-quoted src=
// values that name readable local images by data URIs. 1 when the whole source was copied and
// the target written and closed; 0, journalled, on any failure (a target that could not be
// written or closed included).
int32_t HtmlEmbedImages(const char16_t* source, const char16_t* target);
// The rewritten text of one line (writable, NUL-terminated, in a buffer of kHtmlLineChars)
// appended to `out`.
void EmbedImagesInLine(char16_t* line, HostString out);
// Replaces `prefix` (any case) at the start of `text` by `replacement`, in place. `room` is the
// buffer's room from `text` on, in wide characters with the NUL; false, with the text unchanged,
// when the prefix is empty or absent or the rewritten text would not fit.
bool ReplacePathPrefix(char16_t* text, const char16_t* prefix, const char16_t* replacement, size_t room);
// True when `text` begins with `prefix` with ASCII letters in any case; every other character
// must match exactly (so '/' and '\' never match each other).
bool StartsWithNoCase(const char16_t* text, const char16_t* prefix);
// The characters of `text` before its first double quote into `buffer` (kHtmlNameChars); 0,
// with the buffer untouched, when there is no double quote or they do not fit with the NUL.
int32_t CopyUntilQuote(char16_t* buffer, const char16_t* text);
// "%XX" escapes decoded as bytes, the bytes read as UTF-8; the text unchanged when it cannot be
// decoded.
std::u16string UrlDecodeUtf8(const char16_t* text);

inline constexpr size_t kHtmlLineChars = 4096;
inline constexpr size_t kHtmlNameChars = 1024;

// ---- Storing data URIs as attachments -------------------------------------------------------
// Decodes the data URI's payload and stores it as an attachment (see SaveAttachment). 1 when
// stored; on failure the host's message (INTERFACE 55 to 60) replaces the text in `message`, a
// buffer of `messageCapacity` wide characters, cut to fit with its NUL.
int32_t DataUriToAttachment(const char16_t* uri, const char16_t* extension, int64_t opaque, char16_t* message,
                            size_t messageCapacity);
// Stores `bytes` under a fresh temporary name ending in `extension` (null or empty: the one the
// MIME table gives for `mimeType`), after the extension and size checks.
bool SaveAttachment(const std::string& bytes, const char16_t* extension, std::u16string mimeType, int64_t opaque,
                    char16_t* message, size_t messageCapacity);
