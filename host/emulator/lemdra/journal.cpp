// The journal: every entry is kept in memory for tests and, when a journal file is set,
// appended to it as one UTF-8 line.
#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostemu.h"
#include "internal.h"
#include "lemdra.h"

namespace {

std::mutex journal_mutex;
std::vector<hostemu::JournalRecord> records;
std::string journal_path;

std::optional<std::u16string> optional_text(const char16_t* text) {
  if (!text) return std::nullopt;
  return std::u16string(text);
}

// Line breaks and tabs inside a field are written as escapes so that an entry stays one line.
void append_field(std::string& line, const std::u16string& text) {
  for (const char c : hostemu::detail::to_utf8(text)) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case '\t': line += "\\t"; break;
      default: line += c;
    }
  }
}

// Form of a line: level, unit, function and text, separated by tabs; "-" for a missing unit or
// function.
std::string journal_line(const hostemu::JournalRecord& record) {
  std::string line = std::to_string(record.level);
  line += '\t';
  if (record.unit) append_field(line, *record.unit); else line += '-';
  line += '\t';
  if (record.function) append_field(line, *record.function); else line += '-';
  line += '\t';
  append_field(line, record.text);
  line += '\n';
  return line;
}

}  // namespace

extern "C" {

int64_t journal_get_module_version(void* module) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(module));
}

int32_t journal_exp_write_detailed(int64_t head, int64_t version, int32_t level, int32_t one,
                                   const char16_t* unit, const char16_t* function,
                                   const char16_t* format, ...) {
  hostemu::JournalRecord record;
  record.head = head;
  record.version = version;
  record.level = level;
  record.one = one;
  record.unit = optional_text(unit);
  record.function = optional_text(function);
  record.format = format ? format : u"";
  va_list args;
  va_start(args, format);
  record.text = hostemu::detail::vformat(format, args);
  va_end(args);

  std::lock_guard lock(journal_mutex);
  if (!journal_path.empty()) {
    std::ofstream file(journal_path, std::ios::binary | std::ios::app);
    file << journal_line(record);  // best effort: the entry is kept in memory either way
  }
  records.push_back(std::move(record));
  return 1;
}

}  // extern "C"

namespace hostemu {

const std::vector<JournalRecord>& journal() { return records; }

void clear_journal() {
  std::lock_guard lock(journal_mutex);
  records.clear();
}

void set_journal_file(const std::string& path) {
  std::lock_guard lock(journal_mutex);
  journal_path = path;
}

}  // namespace hostemu

namespace hostemu::detail {

void reset_journal() { clear_journal(); }

}  // namespace hostemu::detail
