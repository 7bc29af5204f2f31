// The run-state functions around a call of the module. Each one keeps its effect in
// hostemu::RunState and appends itself to the call log, so tests see the order of the calls.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hostemu.h"
#include "qorvel.h"
#include "qorvel/runtime.h"

namespace {

std::recursive_mutex run_mutex;
hostemu::RunState state;
std::vector<hostemu::Call> calls;
std::vector<hostemu::MessageBoxRecord> boxes;
std::function<void(const hostemu::MessageBoxRecord&)> box_handler;
std::vector<std::u16string> errors;

}  // namespace

namespace hostemu::detail {

void log_call(const char* name, std::initializer_list<int64_t> args) {
  std::lock_guard lock(run_mutex);
  calls.push_back(hostemu::Call{name, std::vector<int64_t>(args)});
}

int64_t address_of(const void* pointer) {
  return static_cast<int64_t>(reinterpret_cast<intptr_t>(pointer));
}

void record_runtime_error(const std::u16string& text) {
  std::lock_guard lock(run_mutex);
  errors.push_back(text);
}

void reset_runstate() {
  std::lock_guard lock(run_mutex);
  state = hostemu::RunState{};
  calls.clear();
  boxes.clear();
  errors.clear();
}

}  // namespace hostemu::detail

using hostemu::detail::address_of;
using hostemu::detail::log_call;

extern "C" {

int64_t sql_push_runvariables(int64_t zero) {
  std::lock_guard lock(run_mutex);
  log_call("sql_push_runvariables", {zero});
  if (state.push_result > 0) ++state.runvariables_depth;
  return state.push_result;
}

int64_t sql_pop_runvariables(int64_t zero) {
  std::lock_guard lock(run_mutex);
  log_call("sql_pop_runvariables", {zero});
  --state.runvariables_depth;
  return 0;
}

int64_t sql_link_push(int64_t level) {
  std::lock_guard lock(run_mutex);
  log_call("sql_link_push", {level});
  return ++state.link_depth;
}

int64_t sql_link_pop(int64_t level) {
  std::lock_guard lock(run_mutex);
  log_call("sql_link_pop", {level});
  return --state.link_depth;
}

int32_t sql_set_dll_flag(int32_t flag) {
  std::lock_guard lock(run_mutex);
  log_call("sql_set_dll_flag", {flag});
  const int32_t previous = state.dll_flag;
  state.dll_flag = flag;
  return previous;
}

int64_t sql_current_clock(int64_t level) {
  std::lock_guard lock(run_mutex);
  log_call("sql_current_clock", {level});
  return ++state.clock;
}

int64_t sql_free_inter_by_clock(int64_t clock, int64_t level) {
  log_call("sql_free_inter_by_clock", {clock, level});
  return 0;
}

int64_t sql_prep_recursion(int64_t step) {
  std::lock_guard lock(run_mutex);
  log_call("sql_prep_recursion", {step});
  return state.prep_recursion += step;
}

int64_t sql_run_recursion(int64_t step) {
  std::lock_guard lock(run_mutex);
  log_call("sql_run_recursion", {step});
  return state.run_recursion += step;
}

void* sql_get_functions(void) {
  std::lock_guard lock(run_mutex);
  log_call("sql_get_functions");
  return state.functions;
}

void sql_set_functions(void* functions) {
  std::lock_guard lock(run_mutex);
  log_call("sql_set_functions", {address_of(functions)});
  state.functions = functions;
}

void* sql_get_wrnmsg(void) {
  std::lock_guard lock(run_mutex);
  log_call("sql_get_wrnmsg");
  return state.warning_hook;
}

void sql_set_wrnmsg(void* hook) {
  std::lock_guard lock(run_mutex);
  log_call("sql_set_wrnmsg", {address_of(hook)});
  state.warning_hook = hook;
}

void* sql_get_mailmsg(void) {
  std::lock_guard lock(run_mutex);
  log_call("sql_get_mailmsg");
  return state.mail_hook;
}

void sql_set_mailmsg(void* hook) {
  std::lock_guard lock(run_mutex);
  log_call("sql_set_mailmsg", {address_of(hook)});
  state.mail_hook = hook;
}

void* GetMessageBoxFunc(void) {
  std::lock_guard lock(run_mutex);
  log_call("GetMessageBoxFunc");
  return state.message_box_function;
}

void SetMessageBoxFunc(void* function) {
  std::lock_guard lock(run_mutex);
  log_call("SetMessageBoxFunc", {address_of(function)});
  state.message_box_function = function;
}

int64_t sql_get_form_flag(void) {
  std::lock_guard lock(run_mutex);
  log_call("sql_get_form_flag");
  return state.form_flag;
}

void sql_set_form_flag(int64_t flag) {
  std::lock_guard lock(run_mutex);
  log_call("sql_set_form_flag", {flag});
  state.form_flag = flag;
}

int32_t IsamSync(int64_t result) {
  std::lock_guard lock(run_mutex);
  log_call("IsamSync", {result});
  state.synced.push_back(result);
  return 0;
}

int32_t QuornaMessageBox(void* owner, const char16_t* text, const char16_t* title, int32_t type) {
  hostemu::MessageBoxRecord record{text ? text : u"", title ? title : u"", type};
  std::function<void(const hostemu::MessageBoxRecord&)> handler;
  {
    std::lock_guard lock(run_mutex);
    log_call("QuornaMessageBox", {address_of(owner), type});
    boxes.push_back(record);
    handler = box_handler;
  }
  // The handler may wait for a person; no lock is held meanwhile.
  if (handler) handler(record);
  return 1;
}

}  // extern "C"

namespace hostemu {

const std::vector<Call>& call_log() { return calls; }

void clear_call_log() {
  std::lock_guard lock(run_mutex);
  calls.clear();
}

RunState& run_state() { return state; }

const std::vector<MessageBoxRecord>& message_boxes() { return boxes; }

void set_message_box_handler(std::function<void(const MessageBoxRecord&)> handler) {
  std::lock_guard lock(run_mutex);
  box_handler = std::move(handler);
}

const std::vector<std::u16string>& runtime_errors() { return errors; }

}  // namespace hostemu
