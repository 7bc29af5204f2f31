// Environment values, system constants and server values.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "qorvel/runtime.h"

namespace {

// Room of the caller's buffer for NetServerValue, terminator included.
constexpr std::size_t kServerValueRoom = 1024;

std::mutex env_mutex;
// Every text handed out by IsamGetenv stays here, unchanged, for the life of the process: the
// module keeps the pointers. Equal texts share one copy, so re-seeding adds nothing new.
std::deque<std::u16string> env_texts;
std::unordered_map<std::u16string, const std::u16string*> env_text_index;
std::map<std::u16string, const std::u16string*> environment;
bool environment_seeded = false;

std::map<std::u16string, int64_t> sysconsts;
std::map<std::u16string, std::u16string> server_values;

const std::u16string* intern(const std::u16string& text) {
  const auto found = env_text_index.find(text);
  if (found != env_text_index.end()) return found->second;
  const std::u16string* stored = &env_texts.emplace_back(text);
  env_text_index.emplace(text, stored);
  return stored;
}

void seed_environment() {
  environment.clear();
  for (const auto& [name, value] : hostemu::detail::process_environment()) {
    environment[hostemu::detail::from_utf8(name)] = intern(hostemu::detail::from_utf8(value));
  }
  environment_seeded = true;
}

void ensure_seeded() {
  if (!environment_seeded) seed_environment();
}

}  // namespace

extern "C" {

const char16_t* IsamGetenv(const char16_t* name) {
  if (!name) return nullptr;
  std::lock_guard lock(env_mutex);
  ensure_seeded();
  const auto found = environment.find(name);
  return found == environment.end() ? nullptr : found->second->c_str();
}

int64_t sysconst_get(const char16_t* name, int64_t fallback) {
  if (!name) return fallback;
  std::lock_guard lock(env_mutex);
  const auto found = sysconsts.find(name);
  return found == sysconsts.end() ? fallback : found->second;
}

int32_t NetServerValue(const char16_t* name, char16_t* buffer) {
  if (!name || !buffer) return 0;
  std::lock_guard lock(env_mutex);
  const auto found = server_values.find(name);
  // The caller's buffer holds 1024 characters; a longer value is not written at all.
  if (found == server_values.end() || found->second.size() >= kServerValueRoom) return 0;
  found->second.copy(buffer, found->second.size());
  buffer[found->second.size()] = u'\0';
  return 1;
}

}  // extern "C"

namespace hostemu {

void set_env(const std::u16string& name, const std::u16string& value) {
  std::lock_guard lock(env_mutex);
  ensure_seeded();
  environment[name] = intern(value);
}

void unset_env(const std::u16string& name) {
  std::lock_guard lock(env_mutex);
  ensure_seeded();
  environment.erase(name);
}

void set_sysconst(const std::u16string& name, int64_t value) {
  std::lock_guard lock(env_mutex);
  sysconsts[name] = value;
}

void set_server_value(const std::u16string& name, const std::u16string& value) {
  std::lock_guard lock(env_mutex);
  server_values[name] = value;
}

void unset_server_value(const std::u16string& name) {
  std::lock_guard lock(env_mutex);
  server_values.erase(name);
}

}  // namespace hostemu

namespace hostemu::detail {

void reset_environment() {
  std::lock_guard lock(env_mutex);
  seed_environment();
}

void reset_values() {
  std::lock_guard lock(env_mutex);
  sysconsts.clear();
  server_values.clear();
}

}  // namespace hostemu::detail
