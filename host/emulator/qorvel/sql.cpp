// Statements on SQLite. The host's dialect (the leading "#line" mark, "INTO :Pn" outputs,
// SQL.USER, the "? :" conditional) is translated to SQLite with every value bound, never
// spliced into the text. COMPCERT keeps the real system's fixed column widths: a longer text is
// refused, never cut.
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "qorvel/data.h"

namespace {

// ---- COMPCERT -------------------------------------------------------------------------------

struct ColumnSpec {
  const char* name;
  size_t width;  // in UTF-16 units; 0 for an integer column
};
constexpr ColumnSpec kCompcert[] = {
    {"COMPANY", 0},   {"OWNER", 0},     {"KLINE", 0},     {"EXTFILENAME", 127}, {"PASSWORD", 100}, {"PASSWORD2", 100},
    {"TESTCERT", 1},  {"WSADDRESS", 127}, {"WSADDRESS1", 127}, {"CASH", 0},     {"REPORTER", 0},
};
constexpr size_t kOtherOutputWidth = 127;  // an output that is no COMPCERT column: the usual text width
constexpr size_t kIntegerOutputWidth = 20;  // "-9223372036854775808"
constexpr int kMaxParameter = 32766;  // SQLite's default variable limit
constexpr int kMaxGroups = 1024;
// How long a statement waits for another connection's lock (several processes may share one
// database file) before it fails.
constexpr int kBusyTimeoutSeconds = 30;

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

const ColumnSpec* compcert_column(std::string_view name) {
  for (const ColumnSpec& column : kCompcert) {
    if (same_word(column.name, name)) return &column;
  }
  return nullptr;
}

std::u16string wide(std::string_view utf8) { return hostemu::detail::from_utf8(utf8); }

// Why the statement that runs now failed; recorded with it. Guarded by database_mutex.
std::u16string statement_failure;

void fail(const std::string& why) {
  statement_failure = u"sql_prep: " + wide(why);
  hostemu::detail::set_last_error_text(statement_failure);
}

// ---- The database ---------------------------------------------------------------------------

struct Database {
  sqlite3* handle = nullptr;
  void close() {
    if (handle != nullptr) sqlite3_close_v2(handle);
    handle = nullptr;
  }
  ~Database() { close(); }
};

std::mutex database_mutex;
Database database;
int64_t session_user = 0;
std::vector<hostemu::StatementRecord> statement_log;  // texts only: values are never recorded

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

bool run_plain(sqlite3* handle, const std::string& sql, std::string* why) {
  char* message = nullptr;
  if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  *why = message != nullptr ? message : sqlite3_errmsg(handle);
  sqlite3_free(message);
  return false;
}

bool create_compcert(sqlite3* handle, std::string* why) {
  // Texts are stored as UTF-16 where the database is new, so that the width checks below count
  // UTF-16 units exactly; an older UTF-8 file counts characters.
  std::string encoding;
  {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA encoding", -1, &raw, nullptr) != SQLITE_OK) {
      *why = sqlite3_errmsg(handle);
      return false;
    }
    Statement pragma(raw);
    if (sqlite3_step(pragma.get()) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(pragma.get(), 0);
      if (text != nullptr) encoding = reinterpret_cast<const char*>(text);
    }
  }
  const bool utf16 = encoding.rfind("UTF-16", 0) == 0;
  std::string sql = "CREATE TABLE IF NOT EXISTS COMPCERT (";
  bool first = true;
  for (const ColumnSpec& column : kCompcert) {
    if (!first) sql += ", ";
    first = false;
    sql += column.name;
    if (column.width == 0) {
      sql += " INTEGER";
    } else {
      const std::string name = column.name;
      sql += " TEXT CHECK (" +
             (utf16 ? "length(CAST(" + name + " AS BLOB)) <= " + std::to_string(2 * column.width)
                    : "length(" + name + ") <= " + std::to_string(column.width)) +
             ")";
    }
  }
  sql += ")";
  return run_plain(handle, sql, why);
}

bool open_connection(const std::string& path, std::string* why) {
  database.close();
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    *why = "cannot open " + path + ": " + (handle != nullptr ? sqlite3_errmsg(handle) : "out of memory");
    sqlite3_close_v2(handle);
    return false;
  }
  // Set before the first statement: creating COMPCERT must wait for a writer as well.
  if (sqlite3_busy_timeout(handle, kBusyTimeoutSeconds * 1000) != SQLITE_OK) {
    *why = "cannot set the busy timeout of " + path + ": " + sqlite3_errmsg(handle);
    sqlite3_close_v2(handle);
    return false;
  }
  std::string error;
  if (!run_plain(handle, "PRAGMA encoding = 'UTF-16le'", &error) || !create_compcert(handle, &error)) {
    *why = path + ": " + error;
    sqlite3_close_v2(handle);
    return false;
  }
  database.handle = handle;
  return true;
}

// The database, opened as a fresh in-memory one on first use.
sqlite3* connection(std::string* why) {
  if (database.handle == nullptr && !open_connection(":memory:", why)) return nullptr;
  return database.handle;
}

bool prepare(sqlite3* handle, const std::string& sql, Statement* statement, std::string* why) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    *why = sqlite3_errmsg(handle);
    return false;
  }
  statement->reset(raw);
  return true;
}

std::u16string column_text(sqlite3_stmt* statement, int column) {
  const void* text = sqlite3_column_text16(statement, column);
  if (text == nullptr) return std::u16string();
  const auto units = static_cast<size_t>(sqlite3_column_bytes16(statement, column)) / sizeof(char16_t);
  return std::u16string(static_cast<const char16_t*>(text), units);
}

bool bind_text(sqlite3_stmt* statement, int index, std::u16string_view text) {
  if (text.size() > static_cast<size_t>(INT_MAX) / sizeof(char16_t)) return false;
  return sqlite3_bind_text16(statement, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

// ---- The host's dialect ---------------------------------------------------------------------

enum class Kind { Space, Comment, Word, Number, Literal, QuotedName, Parameter, User, Punct };

struct Token {
  Kind kind;
  std::string text;
  int number = 0;  // of a parameter :Pn
};

bool significant(const Token& token) { return token.kind != Kind::Space && token.kind != Kind::Comment; }
bool is_punct(const Token& token, char c) { return token.kind == Kind::Punct && token.text.size() == 1 && token.text[0] == c; }
bool is_word(const Token& token, std::string_view word) { return token.kind == Kind::Word && same_word(token.text, word); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool starts_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool in_word(char c) { return starts_word(c) || is_digit(c) || c == '$'; }

bool lex(std::string_view sql, std::vector<Token>* tokens, std::string* why) {
  size_t i = 0;
  const size_t n = sql.size();
  const auto at = [&](size_t k) { return k < n ? sql[k] : '\0'; };
  while (i < n) {
    const char c = sql[i];
    size_t end = i + 1;
    Kind kind = Kind::Punct;
    int number = 0;
    if (is_space(c)) {
      kind = Kind::Space;
      while (end < n && is_space(sql[end])) ++end;
    } else if (c == '-' && at(i + 1) == '-') {
      kind = Kind::Comment;
      end = sql.find('\n', i);
      if (end == std::string_view::npos) end = n;
    } else if (c == '/' && at(i + 1) == '*') {
      kind = Kind::Comment;
      end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) {
        *why = "unterminated comment";
        return false;
      }
      end += 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      // Quoted texts are copied untouched: a '?' or ':' inside is no operator.
      kind = c == '\'' ? Kind::Literal : Kind::QuotedName;
      const char close = c == '[' ? ']' : c;
      while (true) {
        end = sql.find(close, end);
        if (end == std::string_view::npos) {
          *why = c == '\'' ? "unterminated text literal" : "unterminated quoted name";
          return false;
        }
        if (close != ']' && at(end + 1) == close) {
          end += 2;  // a doubled quote stands for itself
          continue;
        }
        ++end;
        break;
      }
    } else if (starts_word(c)) {
      kind = Kind::Word;
      while (end < n && in_word(sql[end])) ++end;
    } else if (is_digit(c) || (c == '.' && is_digit(at(i + 1)))) {
      kind = Kind::Number;
      while (end < n && (in_word(sql[end]) || sql[end] == '.' ||
                         ((sql[end] == '+' || sql[end] == '-') && (sql[end - 1] == 'e' || sql[end - 1] == 'E')))) {
        ++end;
      }
    } else if (c == ':' && (at(i + 1) == 'P' || at(i + 1) == 'p') && is_digit(at(i + 2))) {
      kind = Kind::Parameter;
      end = i + 2;
      int64_t value = 0;
      while (end < n && is_digit(sql[end])) {
        value = std::min<int64_t>(value * 10 + (sql[end] - '0'), int64_t{kMaxParameter} + 1);
        ++end;
      }
      if (end < n && in_word(sql[end])) {
        while (end < n && in_word(sql[end])) ++end;
        *why = "unsupported parameter " + std::string(sql.substr(i, end - i)) + "; parameters are :P1, :P2, ...";
        return false;
      }
      if (value < 1 || value > kMaxParameter) {
        *why = "parameter number out of range: " + std::string(sql.substr(i, end - i));
        return false;
      }
      number = static_cast<int>(value);
    } else if ((c == ':' && in_word(at(i + 1))) || c == '@' || c == '$') {
      while (end < n && in_word(sql[end])) ++end;
      *why = "unsupported parameter " + std::string(sql.substr(i, end - i)) + "; parameters are :P1, :P2, ...";
      return false;
    }
    tokens->push_back(Token{kind, std::string(sql.substr(i, end - i)), number});
    i = end;
  }
  return true;
}

void append(std::vector<Token>* out, const std::vector<Token>& tokens, size_t from, size_t to) {
  out->insert(out->end(), tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.begin() + static_cast<std::ptrdiff_t>(to));
}

bool has_significant(const std::vector<Token>& tokens, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k) {
    if (significant(tokens[k])) return true;
  }
  return false;
}

// One comma-separated element of a parenthesised group: "a ? b : c" becomes
// "CASE WHEN a THEN b ELSE c END"; anything else stays as it is.
bool rewrite_element(const std::vector<Token>& element, std::vector<Token>* out, std::string* why) {
  std::vector<size_t> questions, colons;
  for (size_t k = 0; k < element.size(); ++k) {
    if (is_punct(element[k], '?')) questions.push_back(k);
    if (is_punct(element[k], ':')) colons.push_back(k);
  }
  if (questions.empty() && colons.empty()) {
    append(out, element, 0, element.size());
    return true;
  }
  if (questions.size() != 1 || colons.size() != 1 || colons[0] < questions[0] ||
      !has_significant(element, 0, questions[0]) || !has_significant(element, questions[0] + 1, colons[0]) ||
      !has_significant(element, colons[0] + 1, element.size())) {
    *why = "ill-formed conditional: write (condition ? value : value), one in each pair of parentheses";
    return false;
  }
  const auto word = [out](const char* text) {
    out->push_back(Token{Kind::Space, " "});
    out->push_back(Token{Kind::Word, text});
    out->push_back(Token{Kind::Space, " "});
  };
  word("CASE");
  word("WHEN");
  append(out, element, 0, questions[0]);
  word("THEN");
  append(out, element, questions[0] + 1, colons[0]);
  word("ELSE");
  append(out, element, colons[0] + 1, element.size());
  word("END");
  return true;
}

// Copies tokens from `i` up to the end (or, `inside` a parenthesis, up to and with its ')'),
// rewriting the conditionals of every parenthesised group, the innermost first.
bool rewrite_conditionals(const std::vector<Token>& tokens, size_t& i, bool inside, std::vector<Token>* out,
                          std::string* why) {
  std::vector<Token> element;
  bool closed = false;
  while (i < tokens.size()) {
    const Token& token = tokens[i++];
    if (is_punct(token, '(')) {
      element.push_back(token);
      if (!rewrite_conditionals(tokens, i, true, &element, why)) return false;
    } else if (is_punct(token, ')')) {
      if (!inside) {
        *why = "unbalanced ')'";
        return false;
      }
      closed = true;
      break;
    } else if (inside && is_punct(token, ',')) {
      if (!rewrite_element(element, out, why)) return false;
      out->push_back(token);
      element.clear();
    } else {
      if (!inside && (is_punct(token, '?') || is_punct(token, ':'))) {
        *why = "a conditional must stand in parentheses: (condition ? value : value)";
        return false;
      }
      element.push_back(token);
    }
  }
  if (inside && !closed) {
    *why = "missing ')'";
    return false;
  }
  if (inside) {
    if (!rewrite_element(element, out, why)) return false;
    out->push_back(Token{Kind::Punct, ")"});
  } else {
    append(out, element, 0, element.size());
  }
  return true;
}

// SQL.USER, the session's user, becomes a bound parameter of its own.
bool rewrite_user(std::vector<Token>* tokens, std::string* why) {
  std::vector<Token> out;
  for (size_t k = 0; k < tokens->size(); ++k) {
    const Token& token = (*tokens)[k];
    if (is_word(token, "SQL") && k + 2 < tokens->size() && is_punct((*tokens)[k + 1], '.') &&
        (*tokens)[k + 2].kind == Kind::Word) {
      if (!is_word((*tokens)[k + 2], "USER")) {
        *why = "unknown host value SQL." + (*tokens)[k + 2].text;
        return false;
      }
      out.push_back(Token{Kind::User, "SQL.USER"});
      k += 2;
      continue;
    }
    out.push_back(token);
  }
  *tokens = std::move(out);
  return true;
}

struct Translation {
  std::string sql;
  std::vector<int> outputs;              // the INTO targets, column by column
  std::map<int, const ColumnSpec*> writes;  // parameters written to a COMPCERT text column
  int user_index = 0;                       // the parameter that SQL.USER became; 0: none
};

// Indexes of the significant tokens, with the parenthesis depth of each.
struct Outline {
  std::vector<size_t> at;
  std::vector<int> depth;
};
Outline outline(const std::vector<Token>& tokens) {
  Outline o;
  int depth = 0;
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (!significant(tokens[k])) continue;
    if (is_punct(tokens[k], ')')) --depth;
    o.at.push_back(k);
    o.depth.push_back(depth);
    if (is_punct(tokens[k], '(')) ++depth;
  }
  return o;
}

// SELECT ... INTO :P1, :P2 ... FROM: the targets are noted and the clause removed.
bool take_into(std::vector<Token>* tokens, Translation* t, std::string* why) {
  const Outline o = outline(*tokens);
  if (o.at.empty() || !is_word((*tokens)[o.at[0]], "SELECT")) return true;
  size_t s = 0;
  while (s < o.at.size() && !(o.depth[s] == 0 && is_word((*tokens)[o.at[s]], "INTO"))) ++s;
  if (s == o.at.size()) return true;
  const size_t first = o.at[s];
  size_t last = first;
  ++s;
  while (true) {
    if (s >= o.at.size() || (*tokens)[o.at[s]].kind != Kind::Parameter) {
      *why = "INTO must name the output parameters :P1, :P2, ...";
      return false;
    }
    const int number = (*tokens)[o.at[s]].number;
    if (std::find(t->outputs.begin(), t->outputs.end(), number) != t->outputs.end()) {
      *why = "INTO names :P" + std::to_string(number) + " twice";
      return false;
    }
    t->outputs.push_back(number);
    last = o.at[s];
    if (s + 1 < o.at.size() && is_punct((*tokens)[o.at[s + 1]], ',')) {
      s += 2;
      continue;
    }
    break;
  }
  tokens->erase(tokens->begin() + static_cast<std::ptrdiff_t>(first), tokens->begin() + static_cast<std::ptrdiff_t>(last) + 1);
  return true;
}

// The significant tokens of each comma-separated element between outline positions [from, to)
// at `depth`.
std::vector<std::vector<const Token*>> elements(const std::vector<Token>& tokens, const Outline& o, size_t from,
                                                size_t to, int depth) {
  std::vector<std::vector<const Token*>> list(1);
  for (size_t s = from; s < to; ++s) {
    const Token& token = tokens[o.at[s]];
    if (o.depth[s] == depth && is_punct(token, ',')) {
      list.emplace_back();
    } else {
      list.back().push_back(&token);
    }
  }
  return list;
}

// Notes which parameters an UPDATE or INSERT of COMPCERT writes to a text column, so that a
// text too long for its column is refused before anything runs.
void note_writes(const std::vector<Token>& tokens, Translation* t) {
  const Outline o = outline(tokens);
  const auto word_at = [&](size_t s, std::string_view w) { return s < o.at.size() && is_word(tokens[o.at[s]], w); };
  const auto punct_at = [&](size_t s, char c) { return s < o.at.size() && is_punct(tokens[o.at[s]], c); };
  const auto note = [t](const Token* column, const Token* value) {
    if (column->kind != Kind::Word || value->kind != Kind::Parameter) return;
    const ColumnSpec* spec = compcert_column(column->text);
    if (spec == nullptr || spec->width == 0) return;
    auto found = t->writes.find(value->number);
    if (found == t->writes.end() || spec->width < found->second->width) t->writes[value->number] = spec;
  };
  size_t s = 1;
  if (word_at(0, "UPDATE")) {
    if (word_at(s, "OR")) s += 2;
    if (!word_at(s, "COMPCERT") || !word_at(s + 1, "SET")) return;
    const size_t from = s + 2;
    size_t to = from;
    while (to < o.at.size() && !(o.depth[to] == 0 && (word_at(to, "WHERE") || word_at(to, "RETURNING") ||
                                                       punct_at(to, ';')))) {
      ++to;
    }
    for (const auto& assignment : elements(tokens, o, from, to, 0)) {
      if (assignment.size() == 3 && is_punct(*assignment[1], '=')) note(assignment[0], assignment[2]);
    }
  } else if (word_at(0, "INSERT") || word_at(0, "REPLACE")) {
    if (word_at(s, "OR")) s += 2;
    if (!word_at(s, "INTO") || !word_at(s + 1, "COMPCERT") || !punct_at(s + 2, '(')) return;
    const size_t names_from = s + 3;
    size_t names_to = names_from;
    while (names_to < o.at.size() && !(o.depth[names_to] == 0 && punct_at(names_to, ')'))) ++names_to;
    if (!word_at(names_to + 1, "VALUES") || !punct_at(names_to + 2, '(')) return;
    const size_t values_from = names_to + 3;
    size_t values_to = values_from;
    while (values_to < o.at.size() && !(o.depth[values_to] == 0 && punct_at(values_to, ')'))) ++values_to;
    const auto names = elements(tokens, o, names_from, names_to, 1);
    const auto values = elements(tokens, o, values_from, values_to, 1);
    if (names.size() != values.size()) return;
    for (size_t k = 0; k < names.size(); ++k) {
      if (names[k].size() == 1 && values[k].size() == 1) note(names[k][0], values[k][0]);
    }
  }
}

bool translate(std::string_view statement, Translation* t, std::string* why) {
  // The first line is the host's source mark when it starts with "#line".
  if (statement.substr(0, 5) == "#line") {
    const size_t line_end = statement.find('\n');
    statement = line_end == std::string_view::npos ? std::string_view() : statement.substr(line_end + 1);
  }
  std::vector<Token> lexed;
  if (!lex(statement, &lexed, why)) return false;
  std::vector<Token> tokens;
  size_t i = 0;
  if (!rewrite_conditionals(lexed, i, false, &tokens, why)) return false;
  if (!rewrite_user(&tokens, why)) return false;
  if (!take_into(&tokens, t, why)) return false;
  note_writes(tokens, t);
  // SQL.USER takes the number after the statement's own parameters, so that it shares no slot.
  int highest = 0;
  for (const Token& token : tokens) {
    if (token.kind == Kind::Parameter) highest = std::max(highest, token.number);
  }
  for (const Token& token : tokens) {
    if (token.kind == Kind::Parameter) {
      t->sql += "?" + std::to_string(token.number);
    } else if (token.kind == Kind::User) {
      t->user_index = highest + 1;
      t->sql += "?" + std::to_string(t->user_index);
    } else {
      t->sql += token.text;
    }
  }
  return true;
}

// ---- Binding groups -------------------------------------------------------------------------

struct Group {
  int32_t code = 0;
  int64_t value = 0;
  const char16_t* text = nullptr;
  char16_t* buffer = nullptr;
  int64_t* target = nullptr;
  bool used = false;
};

bool is_output(const Group& g) { return g.code == SQL_BIND_OUTPUT_STRING || g.code == SQL_BIND_OUTPUT_INTEGER; }

bool read_groups(va_list args, std::map<int32_t, Group>* groups, std::string* why) {
  for (int count = 0;; ++count) {
    const int32_t number = va_arg(args, int32_t);
    if (number == SQL_BIND_END) return true;
    if (count == kMaxGroups) {
      *why = "more than " + std::to_string(kMaxGroups) + " binding groups (is the terminator missing?)";
      return false;
    }
    Group g;
    g.code = va_arg(args, int32_t);
    const std::string name = ":P" + std::to_string(number);
    int64_t size = 0;
    switch (g.code) {
      case SQL_BIND_INPUT_INTEGER:
        g.value = va_arg(args, int64_t);
        break;
      case SQL_BIND_INPUT_STRING:
        g.text = va_arg(args, const char16_t*);
        break;
      case SQL_BIND_OUTPUT_STRING:
        size = va_arg(args, int64_t);
        g.buffer = va_arg(args, char16_t*);
        if (size != 0 || g.buffer == nullptr) {
          *why = "the output text group of " + name + " needs the size 0 and a buffer";
          return false;
        }
        break;
      case SQL_BIND_OUTPUT_INTEGER:
        size = va_arg(args, int64_t);
        g.target = va_arg(args, int64_t*);
        if (size != 8 || g.target == nullptr) {
          *why = "the output integer group of " + name + " needs the size 8 and a target";
          return false;
        }
        break;
      default:
        *why = "the binding group of " + name + " has the unknown type code " + std::to_string(g.code);
        return false;
    }
    if (number < 1 || number > kMaxParameter) {
      *why = "binding group for the parameter number " + std::to_string(number) + ", out of range";
      return false;
    }
    if (!groups->emplace(number, g).second) {
      *why = "two binding groups for " + name;
      return false;
    }
  }
}

// One output column's text, held until every output of the row is known to fit.
struct Staged {
  Group* group;
  std::u16string text;
};

int64_t run_statement(const char16_t* statement, std::map<int32_t, Group>& groups) {
  std::string why;
  if (statement == nullptr) {
    fail("no statement given");
    return -1;
  }
  sqlite3* handle = connection(&why);
  if (handle == nullptr) {
    fail(why);
    return -1;
  }
  const std::string original = hostemu::detail::to_utf8(statement);
  Translation t;
  if (!translate(original, &t, &why)) {
    fail(why + " in: " + original);
    return -1;
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(handle, t.sql.c_str(), static_cast<int>(t.sql.size()), &raw, &tail) != SQLITE_OK) {
    fail(std::string("SQLite: ") + sqlite3_errmsg(handle) + " in: " + t.sql);
    return -1;
  }
  Statement prepared(raw);
  if (!prepared) {
    fail("empty statement");
    return -1;
  }
  for (const char* c = tail; c != nullptr && *c != '\0'; ++c) {
    if (!is_space(*c) && *c != ';') {
      fail("more than one statement in: " + t.sql);
      return -1;
    }
  }
  sqlite3_stmt* s = prepared.get();
  const int columns = sqlite3_column_count(s);
  if (!t.outputs.empty() && static_cast<size_t>(columns) != t.outputs.size()) {
    fail("INTO names " + std::to_string(t.outputs.size()) + " targets for " + std::to_string(columns) +
         " columns in: " + t.sql);
    return -1;
  }

  // Every parameter needs an input group, every INTO target an output group, and every group a
  // place; the checks come before anything is bound or run.
  std::vector<std::pair<int, Group*>> inputs;
  for (int index = 1; index <= sqlite3_bind_parameter_count(s); ++index) {
    if (sqlite3_bind_parameter_name(s, index) == nullptr || index == t.user_index) continue;
    auto found = groups.find(index);
    if (found == groups.end() || is_output(found->second)) {
      fail("no input binding group for :P" + std::to_string(index));
      return -1;
    }
    found->second.used = true;
    inputs.emplace_back(index, &found->second);
  }
  std::vector<Group*> outputs;
  for (int number : t.outputs) {
    auto found = groups.find(number);
    if (found == groups.end() || !is_output(found->second)) {
      fail("no output binding group for the INTO target :P" + std::to_string(number));
      return -1;
    }
    found->second.used = true;
    outputs.push_back(&found->second);
  }
  for (const auto& [number, g] : groups) {
    if (!g.used) {
      fail("the binding group of :P" + std::to_string(number) + " has no place in: " + original);
      return -1;
    }
  }

  for (const auto& [index, g] : inputs) {
    bool bound = true;
    if (g->code == SQL_BIND_INPUT_INTEGER) {
      bound = sqlite3_bind_int64(s, index, g->value) == SQLITE_OK;
    } else if (g->text == nullptr) {
      bound = sqlite3_bind_null(s, index) == SQLITE_OK;
    } else {
      const std::u16string_view text(g->text);
      const auto write = t.writes.find(index);
      if (write != t.writes.end() && text.size() > write->second->width) {
        fail("the text for :P" + std::to_string(index) + " has " + std::to_string(text.size()) +
             " characters, more than the " + std::to_string(write->second->width) + " of " + write->second->name +
             "; nothing was changed");
        return -1;
      }
      bound = bind_text(s, index, text);
    }
    if (!bound) {
      fail("cannot bind :P" + std::to_string(index) + ": " + sqlite3_errmsg(handle));
      return -1;
    }
  }
  if (t.user_index != 0 && sqlite3_bind_int64(s, t.user_index, session_user) != SQLITE_OK) {
    fail(std::string("cannot bind SQL.USER: ") + sqlite3_errmsg(handle));
    return -1;
  }

  int step = sqlite3_step(s);
  if (columns > 0) {
    if (step == SQLITE_DONE) return 0;
    if (step != SQLITE_ROW) {
      fail(std::string("SQLite: ") + sqlite3_errmsg(handle) + " in: " + t.sql);
      return -1;
    }
    std::vector<Staged> staged;
    for (size_t k = 0; k < outputs.size(); ++k) {
      const int column = static_cast<int>(k);
      if (outputs[k]->code != SQL_BIND_OUTPUT_STRING) continue;
      const char* name = sqlite3_column_name(s, column);
      const ColumnSpec* spec = name != nullptr ? compcert_column(name) : nullptr;
      const size_t width = spec == nullptr ? kOtherOutputWidth : spec->width == 0 ? kIntegerOutputWidth : spec->width;
      std::u16string text = column_text(s, column);
      if (text.size() > width) {
        fail("column " + std::to_string(k + 1) + " holds " + std::to_string(text.size()) +
             " characters, more than its width " + std::to_string(width) + "; nothing was fetched");
        return -1;
      }
      staged.push_back(Staged{outputs[k], std::move(text)});
    }
    for (size_t k = 0; k < outputs.size(); ++k) {
      if (outputs[k]->code == SQL_BIND_OUTPUT_INTEGER) *outputs[k]->target = sqlite3_column_int64(s, static_cast<int>(k));
    }
    for (const Staged& out : staged) {
      std::copy(out.text.begin(), out.text.end(), out.group->buffer);
      out.group->buffer[out.text.size()] = u'\0';
    }
    return 1;
  }
  while (step == SQLITE_ROW) step = sqlite3_step(s);
  if (step != SQLITE_DONE) {
    fail(std::string("SQLite: ") + sqlite3_errmsg(handle) + " in: " + t.sql);
    return -1;
  }
  return sqlite3_changes64(handle);
}

bool check_width(const char* column, const std::u16string& text, std::string* why) {
  const ColumnSpec* spec = compcert_column(column);
  if (spec == nullptr || text.size() <= spec->width) return true;
  *why = std::string(column) + " has " + std::to_string(text.size()) + " characters, more than its width " +
         std::to_string(spec->width);
  return false;
}

void report(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
}

}  // namespace

namespace hostemu::detail {

void reset_data() {
  {
    std::lock_guard lock(database_mutex);
    std::string why;
    if (!open_connection(":memory:", &why)) database.close();  // opened again at first use
    session_user = 0;
    statement_log.clear();
  }
  reset_cipher();
}

}  // namespace hostemu::detail

namespace hostemu {

bool open_database(const std::string& path, std::string* error) {
  try {
    std::lock_guard lock(database_mutex);
    std::string why;
    if (open_connection(path, &why)) return true;
    report(error, why);
    return false;
  } catch (...) {
    report(error, "out of memory");
    return false;
  }
}

bool exec_sql(const std::string& sql, std::string* error) {
  try {
    std::lock_guard lock(database_mutex);
    std::string why;
    sqlite3* handle = connection(&why);
    if (handle != nullptr && run_plain(handle, sql, &why)) return true;
    report(error, why);
    return false;
  } catch (...) {
    report(error, "out of memory");
    return false;
  }
}

const std::vector<StatementRecord>& statements() { return statement_log; }

void clear_statements() {
  std::lock_guard lock(database_mutex);
  statement_log.clear();
}

void set_user(int64_t user) {
  std::lock_guard lock(database_mutex);
  session_user = user;
}

bool insert_compcert(const CompcertRow& row, std::string* error) {
  try {
    std::lock_guard lock(database_mutex);
    std::string why;
    const std::pair<const char*, const std::u16string*> texts[] = {
        {"EXTFILENAME", &row.extfilename}, {"PASSWORD", &row.password},     {"PASSWORD2", &row.password2},
        {"TESTCERT", &row.testcert},       {"WSADDRESS", &row.wsaddress},   {"WSADDRESS1", &row.wsaddress1},
    };
    for (const auto& [column, text] : texts) {
      if (!check_width(column, *text, &why)) {
        report(error, why);
        return false;
      }
    }
    sqlite3* handle = connection(&why);
    Statement insert;
    if (handle == nullptr ||
        !prepare(handle,
                 "INSERT INTO COMPCERT (COMPANY, OWNER, KLINE, EXTFILENAME, PASSWORD, PASSWORD2, TESTCERT, "
                 "WSADDRESS, WSADDRESS1, CASH, REPORTER) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                 &insert, &why)) {
      report(error, why);
      return false;
    }
    sqlite3_stmt* s = insert.get();
    bool bound = sqlite3_bind_int64(s, 1, row.company) == SQLITE_OK && sqlite3_bind_int64(s, 2, row.owner) == SQLITE_OK &&
                 sqlite3_bind_int64(s, 3, row.kline) == SQLITE_OK && sqlite3_bind_int64(s, 10, row.cash) == SQLITE_OK &&
                 (row.reporter ? sqlite3_bind_int64(s, 11, *row.reporter) : sqlite3_bind_null(s, 11)) == SQLITE_OK;
    for (int k = 0; k < 6; ++k) bound = bound && bind_text(s, 4 + k, *texts[k].second);
    if (!bound || sqlite3_step(s) != SQLITE_DONE) {
      report(error, sqlite3_errmsg(handle));
      return false;
    }
    return true;
  } catch (...) {
    report(error, "out of memory");
    return false;
  }
}

std::optional<CompcertRow> read_compcert(int64_t owner, int64_t kline, int64_t company, std::string* error) {
  try {
    std::lock_guard lock(database_mutex);
    report(error, std::string());
    std::string why;
    sqlite3* handle = connection(&why);
    Statement select;
    if (handle == nullptr ||
        !prepare(handle,
                 "SELECT COMPANY, OWNER, KLINE, EXTFILENAME, PASSWORD, PASSWORD2, TESTCERT, WSADDRESS, WSADDRESS1, "
                 "CASH, REPORTER FROM COMPCERT WHERE OWNER = ?1 AND KLINE = ?2 AND COMPANY = ?3 ORDER BY rowid LIMIT 1",
                 &select, &why)) {
      report(error, why);
      return std::nullopt;
    }
    sqlite3_stmt* s = select.get();
    if (sqlite3_bind_int64(s, 1, owner) != SQLITE_OK || sqlite3_bind_int64(s, 2, kline) != SQLITE_OK ||
        sqlite3_bind_int64(s, 3, company) != SQLITE_OK) {
      report(error, sqlite3_errmsg(handle));
      return std::nullopt;
    }
    const int step = sqlite3_step(s);
    if (step == SQLITE_DONE) return std::nullopt;
    if (step != SQLITE_ROW) {
      report(error, sqlite3_errmsg(handle));
      return std::nullopt;
    }
    CompcertRow row;
    row.company = sqlite3_column_int64(s, 0);
    row.owner = sqlite3_column_int64(s, 1);
    row.kline = sqlite3_column_int64(s, 2);
    row.extfilename = column_text(s, 3);
    row.password = column_text(s, 4);
    row.password2 = column_text(s, 5);
    row.testcert = column_text(s, 6);
    row.wsaddress = column_text(s, 7);
    row.wsaddress1 = column_text(s, 8);
    row.cash = sqlite3_column_int64(s, 9);
    if (sqlite3_column_type(s, 10) != SQLITE_NULL) row.reporter = sqlite3_column_int64(s, 10);
    return row;
  } catch (...) {
    report(error, "out of memory");
    return std::nullopt;
  }
}

}  // namespace hostemu

extern "C" {

using hostemu::StatementRecord;

int64_t sql_prep(const char16_t* statement, ...) {
  try {
    std::map<int32_t, Group> groups;
    std::string why;
    va_list args;
    va_start(args, statement);
    const bool read = read_groups(args, &groups, &why);
    va_end(args);
    std::lock_guard lock(database_mutex);
    int64_t result = -1;  // a statement that cannot be run is a failure, never an empty result
    statement_failure.clear();
    if (read) {
      result = run_statement(statement, groups);
    } else {
      fail(why);
    }
    statement_log.push_back(
        StatementRecord{statement != nullptr ? std::u16string(statement) : std::u16string(), result, statement_failure});
    return result;
  } catch (...) {
    fail("out of memory");
    return -1;
  }
}

}  // extern "C"
