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
// The values of the long jump back to the entry: the procedure's, and one with an argument.
constexpr int kJumpBack = -1;
constexpr int kJumpWithArgument = -2;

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

  // The low 32 bits of level - 1 (computed without signed overflow).
  const int32_t workLevel = static_cast<int32_t>(static_cast<uint64_t>(level) - 1u);
  HostState state{};
  SaveHostState(flag, workLevel, &state, 0);

  if (platform::debugger_present() == 0 && IsamGetenv(u"QUORNASTOPINMAIN") != nullptr) {
    QuornaMessageBox(nullptr, FirstText(texts), u"Veltrix Debug", 16);
  }

  // setjmp only as the whole controlling expression of a switch, as the C standard allows. No
  // local that is read after the jump changes between setjmp and the jump, so each keeps its
  // value; `result` changes only after the jump.
  int64_t result = -1;
  switch (setjmp(g_entryJump)) {
    case 0:
      PDFReportSignStatus(arguments, texts);
      break;  // a procedure that returned normally gives -1 as well
    case kJumpWithArgument:
      result = kJumpWithArgument;
      break;
    default:  // the procedure's jump back, with -1
      break;
  }

  RestoreHostState(workLevel, &state, 0);
  IsamSync(result);
  sql_set_dll_flag(static_cast<int32_t>(state.previousDllFlag));
  return result;
}

void PDFReturnToEntry(void* argument) {
  std::longjmp(g_entryJump, argument == nullptr ? kJumpBack : kJumpWithArgument);
}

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
