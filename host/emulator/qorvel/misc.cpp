// Error texts, messages, the journal head, run-time errors and the program-file check.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "qorvel/runtime.h"

namespace {

std::mutex misc_mutex;
std::u16string last_error_copy;  // what sql_lasterror_details_ref hands out
std::u16string message_text;     // what sql_message hands out

// The system's error of the last failed call while one is held (the module asks right after an
// OS file copy); else the host's own text; else nothing. The system's error comes first so that
// an old host failure cannot stand in for a new one.
std::u16string current_error_text() {
  std::u16string text = hostemu::detail::system_error_now();
  return text.empty() ? hostemu::detail::last_error_text() : text;
}

struct MessageEntry {
  int32_t number;
  bool takes_text;
  const char16_t* text;
};

// The stand-in's wording of the INTERFACE messages about attachments.
constexpr MessageEntry kInterfaceMessages[] = {
    {55, true, u"The file extension %s is not allowed for attachments"},
    {56, false, u"The attachment could not be stored"},
    {57, false, u"The text is not a data URI"},
    {58, false, u"The data URI holds no data"},
    {59, true, u"The file is larger than the limit of %s bytes"},
    {60, false, u"No file extension could be determined for the attachment"},
};

}  // namespace

extern "C" {

int32_t sql_lasterror_details(char16_t* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) return 0;
  const std::u16string text = current_error_text();
  const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  text.copy(buffer, count);
  buffer[count] = u'\0';
  return static_cast<int32_t>(count);
}

const char16_t* sql_lasterror_details_ref(void) {
  std::u16string text = current_error_text();
  std::lock_guard lock(misc_mutex);
  last_error_copy.swap(text);
  return last_error_copy.c_str();
}

int64_t sql_quorna_ini_orig(void) { return 0x51524E4100000001; }

const char16_t* sql_message(const char16_t* program, int32_t number, ...) {
  std::u16string text;
  const MessageEntry* entry = nullptr;
  if (program && std::u16string_view(program) == u"INTERFACE") {
    for (const MessageEntry& candidate : kInterfaceMessages) {
      if (candidate.number == number) entry = &candidate;
    }
  }
  if (entry) {
    if (entry->takes_text) {
      // Only the messages that take a text read one argument.
      va_list args;
      va_start(args, number);
      text = hostemu::detail::vformat(entry->text, args);
      va_end(args);
    } else {
      text = entry->text;
    }
  } else {
    text = u"Message " + hostemu::detail::format(u"%d", number) + u" of program " +
           (program ? std::u16string(program) : std::u16string(u"(null)")) + u" is not known";
  }
  std::lock_guard lock(misc_mutex);
  message_text.swap(text);
  return message_text.c_str();
}

int32_t sql_exception_runtime_error(const char16_t* message) {
  hostemu::detail::record_runtime_error(message ? message : u"");
  return 0;
}

int32_t IsamCheckExecutable(const char16_t* directory, const char16_t* base,
                            const char16_t* extension, int32_t kind, int64_t reserved1,
                            int64_t reserved2) {
  hostemu::detail::log_call("IsamCheckExecutable", {kind, reserved1, reserved2});
  std::u16string path = directory ? directory : u"";
  path += base ? base : u"";
  path += u'.';
  path += extension ? extension : u"";
  std::error_code error;
  return std::filesystem::is_regular_file(hostemu::detail::os_path(path), error) ? 1 : 0;
}

}  // extern "C"
