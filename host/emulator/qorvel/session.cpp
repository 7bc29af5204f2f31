// Session values: 64-bit integers and strings, keyed by group and name, created on first use.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "internal.h"
#include "qorvel.h"
#include "qorvel/runtime.h"
#include "tovrin/string_data.h"

namespace {

using Key = std::pair<std::u16string, std::u16string>;

std::mutex session_mutex;
std::map<Key, std::unique_ptr<int64_t>> integers;
// Erased integers stay allocated until reset, so a pointer that a caller kept past the erase
// still points at memory of ours.
std::vector<std::unique_ptr<int64_t>> erased_integers;
std::map<Key, std::unique_ptr<HostStringData>> strings;

Key key_of(const char16_t* group, const char16_t* name) {
  return Key(group ? group : u"", name ? name : u"");
}

}  // namespace

extern "C" {

int64_t* sqlSessionGetInteger(const char16_t* group, const char16_t* name) {
  std::lock_guard lock(session_mutex);
  auto& slot = integers[key_of(group, name)];
  if (!slot) slot = std::make_unique<int64_t>(0);
  return slot.get();
}

HostString sqlSessionGetString(const char16_t* group, const char16_t* name) {
  if (hostemu::detail::should_fail("sqlSessionGetString")) return nullptr;
  std::lock_guard lock(session_mutex);
  auto& slot = strings[key_of(group, name)];
  if (!slot) slot = std::make_unique<HostStringData>();
  return slot.get();
}

int32_t sqlSessionContainsInteger(const char16_t* group, const char16_t* name) {
  std::lock_guard lock(session_mutex);
  return integers.count(key_of(group, name)) ? 1 : 0;
}

int32_t sqlSessionEraseInteger(const char16_t* group, const char16_t* name) {
  std::lock_guard lock(session_mutex);
  const auto found = integers.find(key_of(group, name));
  if (found == integers.end()) return 0;
  erased_integers.push_back(std::move(found->second));
  integers.erase(found);
  return 1;
}

}  // extern "C"

namespace hostemu::detail {

void reset_sessions() {
  std::lock_guard lock(session_mutex);
  integers.clear();
  erased_integers.clear();
  strings.clear();
}

}  // namespace hostemu::detail
