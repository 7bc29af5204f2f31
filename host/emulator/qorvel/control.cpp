// hostemu::reset(): the whole stand-in back to a fresh host.
#include "hostemu.h"
#include "internal.h"
#include "qorvel/data.h"
#include "qorvel/runtime.h"

namespace hostemu {

void reset() {
  detail::reset_tovrin();
  detail::reset_journal();
  detail::reset_config();
  detail::reset_data();
  detail::reset_sessions();
  detail::reset_environment();
  detail::reset_values();
  detail::reset_runstate();
  detail::reset_durations();
  detail::remove_temporary_files();
  // Removing files may leave errno set; a fresh host has no error of any kind.
  detail::reset_tovrin();
}

}  // namespace hostemu
