// Typed helpers over the host's C API that every unit shares: the journal writer, the statement
// runner, owners for the host strings and vectors the module creates, and bounded text copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>

#include "lemdra.h"
#include "qorvel.h"
#include "tovrin.h"

namespace hostapi {

// Journal levels.
inline constexpr int32_t kProgress = 1;     // progress and expected conditions
inline constexpr int32_t kStepFailed = 4;   // a failed step after which the work goes on
inline constexpr int32_t kFailure = 5;

// A unit's own module handle, asked of the system while the unit's cache is still null.
// `address` is any address inside the unit.
void* CachedModuleHandle(void** cache, const void* address);

// Writes one journal entry in the host's form: the unit's module handle, its version value,
// the head value, then the entry. `unit` and `function` may be null.
template <class... Args>
void Journal(void* (*own_module)(), int32_t level, const char16_t* unit, const char16_t* function,
             const char16_t* format, Args... args) {
  void* module = own_module();
  const int64_t version = journal_get_module_version(module);
  const int64_t head = sql_quorna_ini_orig();
  journal_exp_write_detailed(head, version, level, 1, unit, function, format, args...);
}

// ---- Statements -----------------------------------------------------------------------------
// One binding group each; RunStatement passes them to sql_prep in the order given.
struct InInt {
  int32_t number;
  int64_t value;
  auto Group() const { return std::tuple<int32_t, int32_t, int64_t>(number, SQL_BIND_INPUT_INTEGER, value); }
};
struct InText {
  int32_t number;
  const char16_t* text;
  auto Group() const { return std::tuple<int32_t, int32_t, const char16_t*>(number, SQL_BIND_INPUT_STRING, text); }
};
// The buffer must hold the column's width and a NUL; the host is told no size.
struct OutText {
  int32_t number;
  char16_t* buffer;
  auto Group() const {
    return std::tuple<int32_t, int32_t, int64_t, char16_t*>(number, SQL_BIND_OUTPUT_STRING, 0, buffer);
  }
};
struct OutInt {
  int32_t number;
  int64_t* target;
  auto Group() const {
    return std::tuple<int32_t, int32_t, int64_t, int64_t*>(number, SQL_BIND_OUTPUT_INTEGER, 8, target);
  }
};

// Runs `statement` with its binding groups, closed by the terminator. For a SELECT, above 0
// means a row was fetched into the outputs.
template <class... Groups>
int64_t RunStatement(const char16_t* statement, const Groups&... groups) {
  return std::apply(
      [statement](auto... operands) { return sql_prep(statement, operands..., SQL_BIND_END); },
      std::tuple_cat(groups.Group()...));
}

// ---- Host failures ------------------------------------------------------------------------
// Room of the host's last error text, with its NUL.
inline constexpr size_t kErrorChars = 1024;
// The host's last error text, copied into `buffer` (kErrorChars characters); "Unknown error"
// when the host has none. Gives the text to journal.
const char16_t* LastError(char16_t* buffer);
// A fresh host temporary name into `buffer` (at least 1024 characters). False when the host
// gives no name: the buffer then holds the empty text.
bool TemporaryName(char16_t* buffer);

// ---- Owners ---------------------------------------------------------------------------------
struct StringDeleter {
  void operator()(HostString string) const { CPStringDelete(string); }
};
struct VectorDeleter {
  void operator()(HostStringVector vector) const { CPStrVecDelete(vector); }
};
using OwnedString = std::unique_ptr<HostStringData, StringDeleter>;
using OwnedVector = std::unique_ptr<HostStringVectorData, VectorDeleter>;

// ---- Texts ----------------------------------------------------------------------------------
inline size_t TextLength(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

// Copies `text` with its NUL into `buffer` of `capacity` characters. When it does not fit,
// nothing is written and the result is false.
bool CopyText(char16_t* buffer, size_t capacity, const char16_t* text);
// Appends `text` behind the text in `buffer`; false, with the buffer unchanged, when the whole
// does not fit with its NUL.
bool AppendText(char16_t* buffer, size_t capacity, const char16_t* text);

}  // namespace hostapi
