// hostemu: the control API of the host stand-in. Tests and pdfhost drive the stand-in host
// through these calls; the module itself never includes this header.
//
// The state lives in the five stand-in libraries (tovrin: strings, failures, last error;
// lemdra: journal; vltredis: configuration; stavon: attachment store; qorvel: the rest).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host_export.h"

namespace hostemu {

// ---- Whole state ----------------------------------------------------------------------------
// Back to a fresh host: an in-memory database with an empty COMPCERT, no sessions, the
// environment seeded anew from the process environment, no configuration integers, system
// constants or server values, an empty journal and call log, a fresh run state, no recorded
// message boxes or run-time errors, no last error, no failures armed, temporary files removed.
// The cipher key, the attachment store and the journal file are kept.
HOST_API void reset();

// ---- Database (qorvel) ----------------------------------------------------------------------
// Opens `path` (":memory:" for a private in-memory database) and creates COMPCERT when missing.
// Statements wait up to 30 seconds for a lock that another connection holds.
HOST_API bool open_database(const std::string& path, std::string* error = nullptr);
// Runs plain SQLite statements (no host dialect), for fixtures and checks.
HOST_API bool exec_sql(const std::string& sql, std::string* error = nullptr);
// The session's user, the value of SQL.USER (an integer user number).
HOST_API void set_user(int64_t user);

struct CompcertRow {
  int64_t company = -1;
  int64_t owner = 0;
  int64_t kline = 2;
  std::u16string extfilename;
  std::u16string password;
  std::u16string password2;
  std::u16string testcert;  // "Y" selects the remote signing service
  std::u16string wsaddress;
  std::u16string wsaddress1;
  int64_t cash = 0;
  std::optional<int64_t> reporter;
};
HOST_API bool insert_compcert(const CompcertRow& row, std::string* error = nullptr);
// The first row of that owner, line and company; none when there is no such row, and none with
// `error` set when it cannot be read (`error` is emptied otherwise).
HOST_API std::optional<CompcertRow> read_compcert(int64_t owner, int64_t kline, int64_t company = -1,
                                                  std::string* error = nullptr);

// Every statement sql_prep ran since the last reset or clear, with its result.
struct StatementRecord {
  std::u16string text;
  int64_t result = 0;
  std::u16string error;  // why it failed or was refused (the last error it set); empty when it ran
};
HOST_API const std::vector<StatementRecord>& statements();
HOST_API void clear_statements();

// ---- Environment, configuration, server values (qorvel, vltredis) ---------------------------
HOST_API void set_env(const std::u16string& name, const std::u16string& value);
HOST_API void unset_env(const std::u16string& name);
HOST_API void set_config_int(int32_t number, int64_t value);
HOST_API void unset_config_int(int32_t number);
HOST_API void set_sysconst(const std::u16string& name, int64_t value);
HOST_API void set_server_value(const std::u16string& name, const std::u16string& value);
HOST_API void unset_server_value(const std::u16string& name);

// ---- Cipher (qorvel) ------------------------------------------------------------------------
// The key of the password cipher: 64 hexadecimal digits (AES-256). Without a key (neither set
// here nor in the environment value HOSTEMU_CIPHER_KEY) every crypt call fails.
HOST_API bool set_cipher_key(const std::string& hex);
HOST_API void clear_cipher_key();
// The encrypted form is "G" followed by unpadded standard base64 of nonce(12) || ciphertext ||
// tag(16), the plain text taken as UTF-8: its length is 1 + ceil(4 * (28 + bytes) / 3).
// The legacy string coding of sql_codestring rotates letters by 13 and digits by 5 and leaves
// every other character alone; it is its own inverse.
HOST_API std::u16string legacy_code(const std::u16string& text);

// ---- Attachments (stavon) -------------------------------------------------------------------
// The store is a directory; a path names a stored attachment when it is relative, stays inside
// the store, and the file exists there. Paths that would leave the store are refused.
// Storing (sql_attachment_set_data) takes the name's last component and never replaces a stored
// file: a name in use gives way to "stem-2.ext", "stem-3.ext", and so on.
HOST_API void set_attachment_store(const std::string& directory);
HOST_API std::string attachment_store();

// ---- Journal (lemdra) -----------------------------------------------------------------------
struct JournalRecord {
  int64_t head = 0;
  int64_t version = 0;  // the version value: the module handle's address
  int32_t level = 0;
  int32_t one = 0;
  std::optional<std::u16string> unit;
  std::optional<std::u16string> function;
  std::u16string format;
  std::u16string text;  // the formatted text
};
HOST_API const std::vector<JournalRecord>& journal();
HOST_API void clear_journal();
// Appends every later entry to `path` as one UTF-8 line (empty: no file).
HOST_API void set_journal_file(const std::string& path);

// ---- Run state and its call log (qorvel) ----------------------------------------------------
struct Call {
  std::string name;
  std::vector<int64_t> args;  // pointers as their address, texts left out
};
HOST_API const std::vector<Call>& call_log();
HOST_API void clear_call_log();

struct RunState {
  int32_t dll_flag = 0;
  void* functions = nullptr;
  void* warning_hook = nullptr;
  void* mail_hook = nullptr;
  void* message_box_function = nullptr;
  int64_t form_flag = 0;
  int64_t link_depth = 0;          // sql_link_push minus sql_link_pop
  int64_t runvariables_depth = 0;  // frames pushed and not popped
  int64_t push_result = 1;         // what sql_push_runvariables gives
  int64_t clock = 0;               // advances at each sql_current_clock
  int64_t prep_recursion = 0;      // sum of the sql_prep_recursion steps
  int64_t run_recursion = 0;       // sum of the sql_run_recursion steps
  std::vector<int64_t> synced;     // every IsamSync result, in order
};
HOST_API RunState& run_state();

struct MessageBoxRecord {
  std::u16string text;
  std::u16string title;
  int32_t type = 0;
};
HOST_API const std::vector<MessageBoxRecord>& message_boxes();
// Called for each QuornaMessageBox after it is recorded (pdfhost shows it and waits).
HOST_API void set_message_box_handler(std::function<void(const MessageBoxRecord&)> handler);
HOST_API const std::vector<std::u16string>& runtime_errors();

// ---- Last error, temporary files, failures (tovrin, qorvel) ---------------------------------
// sql_lasterror_details reports the latest failure: a system error that errno holds (as
// GetLastError would after a failed system call), else the host text set here or by a failed
// host call. Setting a host text clears errno, so an older host text cannot stand in for a
// newer system error, nor an older system error for a newer host failure.
HOST_API void set_last_error(const std::u16string& text);
HOST_API void clear_last_error();
// The private directory (mode 0700) that holds this process's temporary names.
HOST_API std::string temp_directory();
// Makes the next `times` calls of the host operation `operation` (its C name, for example
// "CPStringCreate", "sqlSessionGetString", "crypt_buffer_crypt") fail as the host would.
HOST_API void fail_next(const std::string& operation, int times = 1);
HOST_API void clear_failures();

}  // namespace hostemu
