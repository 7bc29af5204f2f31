// The entry and the host bridge.
#include <csetjmp>

#include "brevasol/brevasol.h"
#include "hostapi/hostapi.h"
#include "platform/platform.h"
#include "qorvel.h"

namespace {

int32_t g_calledBefore;
std::jmp_buf g_entryJump;
constexpr char16_t kEmptyText[] = u"";
void* g_module;

void* GetOwnModuleHandle() { return hostapi::CachedModuleHandle(&g_module, &g_module); }

const char16_t* FirstText(const char16_t** texts) {
  return texts != nullptr && texts[0] != nullptr ? texts[0] : kEmptyText;
}

}  // namespace

extern "C" int64_t MyDllMain(int32_t flag, void* arguments, const char16_t** texts, int64_t level) {
  if (g_calledBefore != 0) {
    hostapi::Journal(&GetOwnModuleHandle, hostapi::kFailure, nullptr, nullptr, u"freeLibraryFailed %s",
                     FirstText(texts));
  } else {
    g_calledBefore = 1;
  }

  int64_t result = 0;
  // The low 32 bits of level - 1 (computed without signed overflow).
  const int32_t workLevel = static_cast<int32_t>(static_cast<uint64_t>(level) - 1u);
  HostState state{};
  SaveHostState(flag, workLevel, &state, 0);

  if (platform::debugger_present() == 0 && IsamGetenv(u"QUORNASTOPINMAIN") != nullptr) {
    QuornaMessageBox(nullptr, FirstText(texts), u"Veltrix Debug", 16);
  }

  // `state` and `workLevel` are not changed between setjmp and the long jump, so they keep
  // their values when the guard resumes.
  const int jumped = setjmp(g_entryJump);
  result = static_cast<int64_t>(jumped);
  if (result == 0) {
    PDFReportSignStatus(arguments, texts);
  }
  if (result == 0) result = -1;

  RestoreHostState(workLevel, &state, 0);
  IsamSync(result);
  sql_set_dll_flag(static_cast<int32_t>(state.previousDllFlag));
  return result;
}

void PDFReturnToEntry(void* argument) { std::longjmp(g_entryJump, argument == nullptr ? -1 : -2); }

void SaveHostState(int32_t flag, int32_t level, HostState* state, int32_t keepRecursion) {
  state->runVariables = sql_push_runvariables(0);
  sql_link_push(level);
  state->previousDllFlag = sql_set_dll_flag(flag);
  state->clock = sql_current_clock(level);
  if (keepRecursion == 0) {
    sql_prep_recursion(-1);
    sql_run_recursion(-1);
  }
  state->functions = sql_get_functions();
  state->warningHook = sql_get_wrnmsg();
  sql_set_wrnmsg(nullptr);
  state->mailHook = sql_get_mailmsg();
  sql_set_mailmsg(nullptr);
  state->messageBoxFunc = GetMessageBoxFunc();
  SetMessageBoxFunc(nullptr);
  state->formFlag = sql_get_form_flag();
  sql_set_form_flag(0);
}

void RestoreHostState(int32_t level, HostState* state, int32_t keepRecursion) {
  // Not the mirror of the saving order: the message-box function comes back first.
  SetMessageBoxFunc(state->messageBoxFunc);
  sql_set_wrnmsg(state->warningHook);
  sql_set_mailmsg(state->mailHook);
  sql_set_form_flag(state->formFlag);
  sql_set_functions(state->functions);
  if (keepRecursion == 0) {
    sql_prep_recursion(1);
    sql_run_recursion(1);
  }
  sql_link_pop(level);
  sql_free_inter_by_clock(state->clock, level);
  if (state->runVariables > 0) sql_pop_runvariables(0);
  sql_remove_tmpfiles();
  if (keepRecursion != 0) sql_set_dll_flag(static_cast<int32_t>(state->previousDllFlag));
}
