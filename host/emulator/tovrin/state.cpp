// Armed failures and the host's last error text, shared by all five stand-in libraries.
#include <map>
#include <mutex>
#include <string>

#include "hostemu.h"
#include "internal.h"

namespace {

std::mutex state_mutex;
std::map<std::string, int, std::less<>> armed_failures;
std::u16string last_error;

}  // namespace

namespace hostemu::detail {

bool should_fail(const char* operation) {
  if (!operation) return false;
  std::lock_guard lock(state_mutex);
  const auto found = armed_failures.find(std::string_view(operation));
  if (found == armed_failures.end()) return false;
  if (--found->second <= 0) armed_failures.erase(found);
  return true;
}

void set_last_error_text(const std::u16string& text) {
  {
    std::lock_guard lock(state_mutex);
    last_error = text;
  }
  // The host's failure is now the latest one: a system error shown from here on comes from a
  // later call.
  clear_system_error();
}

std::u16string last_error_text() {
  std::lock_guard lock(state_mutex);
  return last_error;
}

void reset_tovrin() {
  {
    std::lock_guard lock(state_mutex);
    armed_failures.clear();
    last_error.clear();
  }
  clear_system_error();
}

}  // namespace hostemu::detail

namespace hostemu {

void set_last_error(const std::u16string& text) { detail::set_last_error_text(text); }

void clear_last_error() {
  detail::set_last_error_text(std::u16string());
}

void fail_next(const std::string& operation, int times) {
  std::lock_guard lock(state_mutex);
  if (times <= 0) {
    armed_failures.erase(operation);
  } else {
    armed_failures[operation] = times;
  }
}

void clear_failures() {
  std::lock_guard lock(state_mutex);
  armed_failures.clear();
}

}  // namespace hostemu
