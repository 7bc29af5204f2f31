// The stand-in host's statement translator (sql_prep) on arbitrary statement text with no
// binding groups, each input against a fresh in-memory database. It must fail with a last error,
// never crash. The text is one character per byte, or, behind a leading FF FE, UTF-16LE units of
// any value; it ends at the first NUL.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "hostemu.h"
#include "qorvel.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_sql_prep: %s\n", what);
  std::abort();
}

bool ContainsNoCase(const std::u16string& text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && (text[i + k] | 0x20) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

// ATTACH and VACUUM INTO create files that the statement names, and a recursive common table
// expression can run for ever: SQLite's behaviour, not the translator's, so such texts are left out.
bool Skipped(const std::u16string& text) {
  return ContainsNoCase(text, "attach") || ContainsNoCase(text, "vacuum") || ContainsNoCase(text, "with");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // SQLite's temporary files go to the scratch directory.
  setenv("SQLITE_TMPDIR", fuzz::ScratchDirectory().c_str(), 1);
  // A statement such as hex(zeroblob(1e9)) fails for memory instead of exhausting the fuzzer's.
  sqlite3_hard_heap_limit64(int64_t{64} << 20);
  hostemu::reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool wide = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  const std::u16string statement =
      fuzz::UpToNul(wide ? fuzz::Utf16Units(data + 2, size - 2) : fuzz::Latin1Units(data, size));
  if (Skipped(statement)) return -1;  // kept out of the corpus

  hostemu::reset();
  const int64_t result = sql_prep(statement.c_str(), SQL_BIND_END);
  if (result < 0 && std::u16string_view(sql_lasterror_details_ref()).empty()) Fail("failed without a last error");
  const auto& log = hostemu::statements();
  if (log.empty() || log.back().text != statement || log.back().result != result) Fail("statement not logged");
  return 0;
}
