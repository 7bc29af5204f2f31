// The two MIME tables. Their rows are generated from data/*.tsv into mime_tables.inc.
#include <algorithm>
#include <string_view>

#include "datauri/datauri.h"
#include "qorvel.h"

namespace {

struct MimeRow {
  const char16_t* key;
  const char16_t* value;
};

#include "datauri/mime_tables.inc"

template <size_t N>
constexpr size_t LongestValue(const MimeRow (&rows)[N]) {
  size_t longest = 0;
  for (const MimeRow& row : rows) longest = std::max(longest, std::u16string_view(row.value).size());
  return longest;
}

// The lookups copy into buffers whose size the caller is not asked for; these keep the promised
// sizes true for whatever rows the data gives.
static_assert(LongestValue(kExtensionMimeRows) + 1 <= kMimeTypeBufferChars);
static_assert(1 + LongestValue(kMimeExtensionRows) + 1 <= kExtensionBufferChars);

// Keys order by unsigned code units, also above U+7FFF.
static_assert(std::u16string_view(u"\xFFFF") > std::u16string_view(u"a"));

// Inserts in row order; a key already present keeps its first value.
template <size_t N>
std::map<std::u16string, std::u16string> BuildTable(const MimeRow (&rows)[N]) {
  std::map<std::u16string, std::u16string> table;
  for (const MimeRow& row : rows) table.try_emplace(row.key, row.value);
  return table;
}

}  // namespace

ExtensionMimeTable BuildExtensionMimeTable() { return BuildTable(kExtensionMimeRows); }

MimeExtensionTable BuildMimeExtensionTable() { return BuildTable(kMimeExtensionRows); }

bool ExtensionToMimeType(const char16_t* extension, char16_t* buffer) {
  // Built on the first lookup, not at load; the run time makes concurrent first calls wait.
  static const ExtensionMimeTable table = BuildExtensionMimeTable();
  const auto found = table.find(std::u16string(extension));
  if (found == table.end()) return false;
  const std::u16string& type = found->second;
  std::copy_n(type.c_str(), type.size() + 1, buffer);
  return true;
}

void MimeTypeToExtension(const std::u16string& type, char16_t* buffer) {
  buffer[0] = u'\0';
  static const MimeExtensionTable table = BuildMimeExtensionTable();
  const auto found = table.find(type);
  if (found == table.end()) return;
  IsamSprintf(buffer, u".%s", found->second.c_str());
}
