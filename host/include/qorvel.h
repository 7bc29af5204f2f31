// qorvel: the host's SQL runtime library.
// Every text is NUL-terminated UTF-16. Wide formats take %s (wide text), %d (32-bit),
// %u, %lld, %llu, %.Nf (double) and %%.
#pragma once

#include <cstdint>

#include "host_export.h"
#include "tovrin.h"

typedef struct IsamFileData IsamFile;  // a host wide-character file

extern "C" {

// ---- Statements -----------------------------------------------------------------------------
// Binding group type codes and the list terminator of sql_prep.
enum : int32_t {
  SQL_BIND_INPUT_INTEGER = 'i',   // then int64_t value
  SQL_BIND_INPUT_STRING = 's',    // then const char16_t* text
  SQL_BIND_OUTPUT_STRING = 'S',   // then int64_t size (0), char16_t* buffer
  SQL_BIND_OUTPUT_INTEGER = 'I',  // then int64_t size (8), int64_t* target
  SQL_BIND_END = 2147483647       // in the place of a parameter number: no more groups
};
// Runs `statement` (the host's dialect) with groups of (int32_t parameter number, int32_t type
// code, operands...), closed by SQL_BIND_END. For a SELECT, above 0 when a row was fetched into
// the outputs, 0 when none was; below 0 when the statement failed (the last error then says why).
HOST_API int64_t sql_prep(const char16_t* statement, ...);

// ---- Session values -------------------------------------------------------------------------
// The session's 64-bit integer, created (as 0) on first use.
HOST_API int64_t* sqlSessionGetInteger(const char16_t* group, const char16_t* name);
// The session's string, owned by the session and created on first use; null when none.
HOST_API HostString sqlSessionGetString(const char16_t* group, const char16_t* name);
HOST_API int32_t sqlSessionContainsInteger(const char16_t* group, const char16_t* name);
HOST_API int32_t sqlSessionEraseInteger(const char16_t* group, const char16_t* name);

// ---- Temporary files, wide files, formatting ------------------------------------------------
// Writes a fresh temporary file name into `buffer` (room for 1024 wide characters).
HOST_API int32_t sql_tmpfile(char16_t* buffer);
// Removes every temporary file handed out (also names extended by their caller).
HOST_API int32_t sql_remove_tmpfiles(void);
// Mode u"r" reads text (UTF-8, or UTF-16 by its byte-order mark); u"wu" creates or empties the
// file and writes UTF-8 without a byte-order mark. Null on failure, with the last error set.
HOST_API IsamFile* IsamFopen(const char16_t* path, const char16_t* mode);
// Reads the next line with its line end, at most capacity - 1 characters and a NUL; null at
// the end of the file.
HOST_API char16_t* UnicodeFgets(char16_t* buffer, int32_t capacity, IsamFile* file);
HOST_API int32_t UnicodeFputs(const char16_t* text, IsamFile* file);
HOST_API int32_t IsamFprintf(IsamFile* file, const char16_t* format, ...);
HOST_API int32_t UnicodeFclose(IsamFile* file);
// Formats into `buffer`; no size is passed.
HOST_API int32_t IsamSprintf(char16_t* buffer, const char16_t* format, ...);

// ---- Environment, configuration, errors -----------------------------------------------------
// The host's environment value, or null when it is not set. Valid while the process lives.
HOST_API const char16_t* IsamGetenv(const char16_t* name);
HOST_API int64_t sysconst_get(const char16_t* name, int64_t fallback);
// Writes the server's value `name` into `buffer` (1024 wide characters); non-zero when written.
HOST_API int32_t NetServerValue(const char16_t* name, char16_t* buffer);
// The last error's text into `buffer` of `capacity` wide characters.
HOST_API int32_t sql_lasterror_details(char16_t* buffer, int32_t capacity);
// The same text, owned by the host.
HOST_API const char16_t* sql_lasterror_details_ref(void);
// The opaque value that heads every journal entry.
HOST_API int64_t sql_quorna_ini_orig(void);
// The host's text of message `number` of `program`, with optional wide-text arguments.
HOST_API const char16_t* sql_message(const char16_t* program, int32_t number, ...);
// Raises the host's run-time error (the stand-in records it and returns).
HOST_API int32_t sql_exception_runtime_error(const char16_t* message);
// Has the host check the program file `directory` + `base` + "." + `extension`.
HOST_API int32_t IsamCheckExecutable(const char16_t* directory, const char16_t* base,
                                     const char16_t* extension, int32_t kind, int64_t reserved1,
                                     int64_t reserved2);

// ---- Password cipher and the legacy string coding --------------------------------------------
HOST_API int32_t crypt_current_algorithm(void);
HOST_API int32_t crypt_set_algorithm(int32_t algorithm);
// The encrypted form of `text`, owned by the host (valid until the next crypt call); null when
// it cannot encrypt.
HOST_API const char16_t* crypt_buffer_crypt(const char16_t* text, int32_t mode);
// The plain text of an encrypted form, owned by the host; null when it cannot decrypt.
HOST_API const char16_t* crypt_buffer_decrypt(const char16_t* text, int32_t mode);
// Turns the stored form in `buffer` into the plain text, in place.
HOST_API int32_t sql_codestring(char16_t* buffer, int32_t mode);

// ---- Duration counters ----------------------------------------------------------------------
HOST_API int32_t sql_duration_toggle(const char16_t* name, int32_t on);
HOST_API int32_t sql_duration_reset(const char16_t* name);
HOST_API int32_t sql_duration_start(const char16_t* name);
HOST_API int32_t sql_duration_end(const char16_t* name);
// Milliseconds between start and end.
HOST_API double sql_duration_get(const char16_t* name);

// ---- Attachments ----------------------------------------------------------------------------
// Copies the stored attachment `source` into the local file `target`; non-zero on success.
HOST_API int32_t sql_attachment_download(const char16_t* source, const char16_t* target);
// Non-zero when the host accepts `extension` (".png") for attachments.
HOST_API int32_t sql_check_ext(const char16_t* extension);
// Stores `size` bytes as the attachment `name`; non-zero on success. `one` is always 1.
HOST_API int64_t sql_attachment_set_data(const char16_t* name, const void* data, uint64_t size,
                                         int64_t opaque, int32_t one);

// ---- Run state around a call of the module --------------------------------------------------
HOST_API int64_t sql_push_runvariables(int64_t zero);
HOST_API int64_t sql_pop_runvariables(int64_t zero);
HOST_API int64_t sql_link_push(int64_t level);
HOST_API int64_t sql_link_pop(int64_t level);
// Sets the library flag; gives the flag it replaced.
HOST_API int32_t sql_set_dll_flag(int32_t flag);
HOST_API int64_t sql_current_clock(int64_t level);
HOST_API int64_t sql_free_inter_by_clock(int64_t clock, int64_t level);
HOST_API int64_t sql_prep_recursion(int64_t step);
HOST_API int64_t sql_run_recursion(int64_t step);
HOST_API void* sql_get_functions(void);
HOST_API void sql_set_functions(void* functions);
HOST_API void* sql_get_wrnmsg(void);
HOST_API void sql_set_wrnmsg(void* hook);
HOST_API void* sql_get_mailmsg(void);
HOST_API void sql_set_mailmsg(void* hook);
HOST_API void* GetMessageBoxFunc(void);
HOST_API void SetMessageBoxFunc(void* function);
HOST_API int64_t sql_get_form_flag(void);
HOST_API void sql_set_form_flag(int64_t flag);
HOST_API int32_t IsamSync(int64_t result);
// Shows the host's message box; holds the call until it is closed.
HOST_API int32_t QuornaMessageBox(void* owner, const char16_t* text, const char16_t* title, int32_t type);

}  // extern "C"
