// datauri: the HTML image embedding unit. It turns local image files into "data:" URIs and
// names MIME types by file extension and back.
//
// Every text is UTF-16.
#pragma once

#include <cstddef>
#include <map>
#include <string>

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
