// The operating-system seam: what the module needs of the system, in the module's own terms.
// One implementation per platform, split alike by concern (win32_process.cpp / posix_process.cpp,
// *_files.cpp, *_system.cpp); portable code includes only this. Texts are UTF-16 on both sides
// of the seam; the POSIX side converts paths to UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace platform {

// The separator at which the module cuts or rewrites paths: '\' on Windows, '/' on POSIX.
extern const char16_t kPathSeparator;

// ---- Processes ------------------------------------------------------------------------------
// What process creation takes of the Windows STARTUPINFOW record. The module fills it as
// {cb = 104, flags = 0x40 (STARTF_FORCEONFEEDBACK), desktop = none}; its second start of the
// converter sets `desktop` to the empty text.
struct StartupInfo {
  uint32_t cb = 0;
  uint32_t flags = 0;
  const char16_t* desktop = nullptr;
};

// Handles of a created process. `thread` may be null where the system has no such handle.
struct ProcessInfo {
  void* process = nullptr;
  void* thread = nullptr;
  uint32_t id = 0;
};

// The exit code GetExitCodeProcess reports while a process is still running.
inline constexpr uint32_t kStillActive = 259;
// A wait without a limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Starts the program named by the first word of `command_line` (Windows quoting rules) with the
// rest as its arguments: no window, no handles inherited, the caller's environment and working
// directory. On POSIX it runs in a session of its own, without the host's terminal, with standard
// input, output and error on /dev/null. False when the process could not be created (missing or
// not executable program included): then `info` is untouched.
bool create_process(const char16_t* command_line, const StartupInfo& startup, ProcessInfo* info);
// Waits until the process ends or `milliseconds` have passed (kInfinite: no limit).
void wait_process(void* process, uint32_t milliseconds);
// The exit code, or kStillActive while the process runs; false when it cannot be read.
bool process_exit_code(void* process, uint32_t* code);
// Stops the process (and, on POSIX, its process group) with `exit_code`, and reaps it.
bool terminate_process(void* process, uint32_t exit_code);
// Releases a handle from ProcessInfo; null is ignored.
void close_handle(void* handle);

// ---- Files and paths ------------------------------------------------------------------------
// The running executable's full path into `buffer` of `capacity` wide characters; gives its
// length, or 0 when it cannot be read or does not fit with its NUL.
uint32_t executable_path(char16_t* buffer, uint32_t capacity);
// Copies `from` over `to` (an existing `to` is overwritten). False on failure, with the
// system's error left in errno (GetLastError on Windows). On POSIX a source that is no regular
// file (FIFO, device) is refused without waiting on it, as is a target FIFO that nobody reads.
bool copy_file(const char16_t* from, const char16_t* to);
// Deletes a file; the result mirrors _wunlink (0 on success, -1 on failure).
int delete_file(const char16_t* path);
// The full path of `path` (which need not exist) into `buffer` of `capacity` wide characters;
// null when it cannot be made or does not fit, else `buffer`.
char16_t* full_path(char16_t* buffer, const char16_t* path, size_t capacity);
// A system path for standard-library streams.
std::filesystem::path native_path(const char16_t* path);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;
// Opens an existing regular file to read in binary mode, denying other processes nothing (the
// Windows share flag 0x40), without waiting on it; `*size` gets its length in bytes. Null for a
// directory, FIFO, device or anything else that is no regular file, and for a file that cannot
// be opened.
InputFile open_regular_file(const char16_t* path, uint64_t* size);

// ---- Module, time, debugger -----------------------------------------------------------------
// The handle of the module (shared library, or executable) that holds `address`; every address
// of one module gives the same handle. Mirrors GetModuleHandleExW with the flags 6: writes the
// handle to `*module` and gives non-zero on success.
int module_handle_from_address(const void* address, void** module);
// Milliseconds from a monotonic clock, wrapping at 2^32 like GetTickCount.
uint32_t tick_count();
// Non-zero while a debugger is attached to the process.
int debugger_present();

// ---- Memory ---------------------------------------------------------------------------------
// Asks that the whole 2 MiB blocks inside [address, address + size), not yet written, be backed
// by large pages when first written: far fewer page faults for a large result. Only a hint: false
// when it was not taken (no such pages, nothing whole inside), and nothing else changes then.
bool advise_large_pages(void* address, size_t size);

// ---- UTF-8 ----------------------------------------------------------------------------------
// Mirror WideCharToMultiByte / MultiByteToWideChar with CP_UTF8 and flags 0: with `capacity` 0
// they give the length the result needs; otherwise they write at most `capacity` units and give
// how many were written (0 when the result does not fit). An empty input gives 0. Unpaired
// surrogates and ill-formed UTF-8 become U+FFFD.
int utf16_to_utf8(const char16_t* input, int length, char* output, int capacity);
int utf8_to_utf16(const char* input, int length, char16_t* output, int capacity);

// ---- Replaceable system calls, for tests ----------------------------------------------------
// The calls that can fail go through this table, so a test can make one fail without a broken
// machine. Tests restore the entry they replaced (see SystemCallOverride).
struct SystemCalls {
  bool (*create_process)(const char16_t* command_line, const StartupInfo& startup, ProcessInfo* info);
  uint32_t (*executable_path)(char16_t* buffer, uint32_t capacity);
  bool (*copy_file)(const char16_t* from, const char16_t* to);
};
SystemCalls& system_calls();

// Replaces one entry of the table for the lifetime of the object.
template <class Fn>
class SystemCallOverride {
 public:
  SystemCallOverride(Fn SystemCalls::*entry, Fn replacement)
      : entry_(entry), saved_(system_calls().*entry) {
    system_calls().*entry_ = replacement;
  }
  ~SystemCallOverride() { system_calls().*entry_ = saved_; }
  SystemCallOverride(const SystemCallOverride&) = delete;
  SystemCallOverride& operator=(const SystemCallOverride&) = delete;

 private:
  Fn SystemCalls::*entry_;
  Fn saved_;
};

}  // namespace platform
