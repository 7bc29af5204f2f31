// Named duration counters on the steady clock.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "qorvel.h"
#include "qorvel/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures the milliseconds between a start and an end call for each name, in a map behind one
// mutex. A name must be switched on before start and end take effect, and end needs a start first;
// get gives 0 until both times exist.
struct Counter {
  bool on = false;  // start and end count only while the counter is switched on
  std::optional<Clock::time_point> start;
  std::optional<Clock::time_point> end;
};

std::mutex duration_mutex;
std::map<std::u16string, Counter> counters;

// An unknown name gets a new counter, switched off; null shares the counter of the empty name. The
// caller holds duration_mutex.
Counter& counter(const char16_t* name) { return counters[name ? name : u""]; }

}  // namespace

extern "C" {

int32_t sql_duration_toggle(const char16_t* name, int32_t on) {
  std::lock_guard lock(duration_mutex);
  Counter& c = counter(name);
  const bool was = c.on;
  c.on = on != 0;
  return was ? 1 : 0;
}

int32_t sql_duration_reset(const char16_t* name) {
  std::lock_guard lock(duration_mutex);
  Counter& c = counter(name);
  // The on/off switch is kept.
  c.start.reset();
  c.end.reset();
  return 1;
}

int32_t sql_duration_start(const char16_t* name) {
  // Read before locking, so that waiting for the mutex does not shift the measured time.
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(duration_mutex);
  Counter& c = counter(name);
  if (!c.on) return 0;
  c.start = now;
  // Drops the end of an earlier run, which would lie before the new start.
  c.end.reset();
  return 1;
}

int32_t sql_duration_end(const char16_t* name) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(duration_mutex);
  Counter& c = counter(name);
  if (!c.on || !c.start) return 0;
  c.end = now;
  return 1;
}

double sql_duration_get(const char16_t* name) {
  std::lock_guard lock(duration_mutex);
  const Counter& c = counter(name);
  if (!c.start || !c.end) return 0.0;
  return std::chrono::duration<double, std::milli>(*c.end - *c.start).count();
}

}  // extern "C"

namespace hostemu::detail {

void reset_durations() {
  std::lock_guard lock(duration_mutex);
  counters.clear();
}

}  // namespace hostemu::detail
