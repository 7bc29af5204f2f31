// Pieces the five stand-in libraries share. They live in tovrin, which every other stand-in
// library links.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "host_export.h"

namespace hostemu::detail {

// The host's wide formatter: %s (wide text; null prints "(null)"), %d, %u, %lld, %llu, %.Nf, %%.
HOST_API std::u16string vformat(const char16_t* format, va_list args);
HOST_API std::u16string format(const char16_t* format, ...);

// True when a failure of `operation` is armed (hostemu::fail_next); consumes one.
HOST_API bool should_fail(const char* operation);

// The host's last error text, as sql_lasterror_details reports it.
HOST_API void set_last_error_text(const std::u16string& text);
HOST_API std::u16string last_error_text();

// The system's error of the last failed call (GetLastError, then errno, on Windows; errno on
// POSIX), empty when none is held; and forgetting it, once a later failure is the host's own.
HOST_API std::u16string system_error_now();
HOST_API void clear_system_error();
// Windows alone: the system's message for an error code, with the code.
HOST_API std::string system_error_text(uint32_t code);

// UTF-16 <-> UTF-8 for the stand-in's own use (unpaired surrogates and ill-formed bytes become
// U+FFFD).
HOST_API std::string to_utf8(std::u16string_view text);
HOST_API std::u16string from_utf8(std::string_view text);

// The NUL-terminated wide text at `text` (null: the empty text), its length found a vector at a
// time: the host's calls take long texts (whole data URIs) by pointer alone.
HOST_API std::u16string_view wide_view(const char16_t* text);

}  // namespace hostemu::detail

namespace hostemu::detail {

// Back to the fresh state of each library, for hostemu::reset().
HOST_API void reset_tovrin();    // armed failures, last error
HOST_API void reset_journal();   // lemdra: entries (the journal file setting is kept)
HOST_API void reset_config();    // vltredis: configuration integers

}  // namespace hostemu::detail

namespace hostemu::detail {

// The attachment store (stavon), as qorvel's attachment calls use it.
// A UTF-8 path for the system.
HOST_API std::filesystem::path path_from_utf8(std::string_view text);
// The file of the stored attachment `path`; false, with the reason, when it names none.
HOST_API bool find_attachment(const char16_t* path, std::filesystem::path* file, std::u16string* why);
// The store's file for an attachment named `name` (its last component); false, with the
// reason, when it cannot be. Storing takes a fresh variant of it when that file exists.
HOST_API bool attachment_target(const char16_t* name, std::filesystem::path* file, std::u16string* why);

}  // namespace hostemu::detail
