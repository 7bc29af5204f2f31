// brevasol: the module's entry. MyDllMain keeps and puts back the host's run state around the
// readiness procedure, which runs under a long-jump guard.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#  define BREVASOL_EXPORT __declspec(dllexport)
#else
#  define BREVASOL_EXPORT __attribute__((visibility("default")))
#endif

// The host's run state as the bridge keeps it for one call: eight 64-bit words.
struct HostState {
  int64_t runVariables;     // what sql_push_runvariables gave; above 0: a frame to pop
  void* functions;
  int64_t formFlag;
  int64_t clock;
  void* warningHook;
  void* mailHook;
  void* messageBoxFunc;
  int64_t previousDllFlag;  // the library flag that sql_set_dll_flag replaced
};

// The host's only way into the module. `flag`: the host's library flag during the call;
// `arguments`: the host's argument block (never read); `texts`: array of wide texts whose first
// is shown in the stop box and journalled on a repeated call (the array and its first element
// may be null); `level`: the host's call level (the module works with level - 1, as 32 bits).
// Gives -1 after every ordinary run.
extern "C" BREVASOL_EXPORT int64_t MyDllMain(int32_t flag, void* arguments, const char16_t** texts, int64_t level);

// keepRecursion 0: the recursion calls are made and the caller puts the library flag back.
void SaveHostState(int32_t flag, int32_t level, HostState* state, int32_t keepRecursion);
void RestoreHostState(int32_t level, HostState* state, int32_t keepRecursion);

// Long-jumps back to the entry's guard with -1 (null argument) or -2. No frame between the
// entry and the call may hold anything that needs releasing.
[[noreturn]] void PDFReturnToEntry(void* argument);

// The readiness procedure: initialise, check line 2 of the user's configuration, set REPORTER
// when the check passes, and jump back to the entry.
[[noreturn]] void PDFReportSignStatus(void* arguments, const char16_t** texts);
