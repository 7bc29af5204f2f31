// Configuration integers by number, set through the control API.
#include <cstdint>
#include <map>
#include <mutex>

#include "hostemu.h"
#include "internal.h"
#include "vltredis.h"

namespace {

std::mutex config_mutex;
std::map<int32_t, int64_t> config;

}  // namespace

extern "C" int64_t vltConfGetInt(int32_t number, int64_t fallback, int32_t /*zero*/) {
  std::lock_guard lock(config_mutex);
  const auto found = config.find(number);
  return found == config.end() ? fallback : found->second;
}

namespace hostemu {

void set_config_int(int32_t number, int64_t value) {
  std::lock_guard lock(config_mutex);
  config[number] = value;
}

void unset_config_int(int32_t number) {
  std::lock_guard lock(config_mutex);
  config.erase(number);
}

}  // namespace hostemu

namespace hostemu::detail {

void reset_config() {
  std::lock_guard lock(config_mutex);
  config.clear();
}

}  // namespace hostemu::detail
