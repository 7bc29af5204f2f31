// Export marker for the host libraries' C API. The module imports these functions by name.
#pragma once

#if defined(_WIN32)
#  if defined(HOST_BUILDING_LIBRARY)
#    define HOST_API __declspec(dllexport)
#  else
#    define HOST_API __declspec(dllimport)
#  endif
#else
#  define HOST_API __attribute__((visibility("default")))
#endif
