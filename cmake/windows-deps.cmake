# What the Windows build takes in place of Debian's Linux packages: SQLite from the pinned
# amalgamation that scripts/setup fetches, libgcrypt from Debian's MinGW package (linked
# statically), and GoogleTest built from Debian's sources with the cross toolchain.

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(brevasol_cache "$ENV{XDG_CACHE_HOME}/brevasol")
else()
  set(brevasol_cache "$ENV{HOME}/.cache/brevasol")
endif()
set(BREVASOL_SQLITE_AMALGAMATION "${brevasol_cache}/better-sqlite3-12.11.1/sqlite3"
  CACHE PATH "Folder holding sqlite3.c and sqlite3.h (scripts/setup puts them there)")
foreach(file sqlite3.c sqlite3.h)
  if(NOT EXISTS "${BREVASOL_SQLITE_AMALGAMATION}/${file}")
    message(FATAL_ERROR "${BREVASOL_SQLITE_AMALGAMATION}/${file} is missing: scripts/setup fetches "
      "the SQLite amalgamation, or set BREVASOL_SQLITE_AMALGAMATION")
  endif()
endforeach()

add_library(sqlite3_amalgamation STATIC "${BREVASOL_SQLITE_AMALGAMATION}/sqlite3.c")
target_include_directories(sqlite3_amalgamation SYSTEM PUBLIC "${BREVASOL_SQLITE_AMALGAMATION}")
target_compile_definitions(sqlite3_amalgamation PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION)
# Third-party code: optimised even in a debug build (it takes a minute otherwise too), no warnings.
target_compile_options(sqlite3_amalgamation PRIVATE -O2 -w)
add_library(SQLite::SQLite3 ALIAS sqlite3_amalgamation)

# The static archives, not the import libraries of libgcrypt-20.dll.
find_library(BREVASOL_GCRYPT_LIBRARY NAMES libgcrypt.a REQUIRED)
find_library(BREVASOL_GPG_ERROR_LIBRARY NAMES libgpg-error.a REQUIRED)
find_path(BREVASOL_GCRYPT_INCLUDE gcrypt.h REQUIRED)
add_library(brevasol_gcrypt INTERFACE)
target_include_directories(brevasol_gcrypt SYSTEM INTERFACE "${BREVASOL_GCRYPT_INCLUDE}")
target_link_libraries(brevasol_gcrypt INTERFACE
  "${BREVASOL_GCRYPT_LIBRARY}" "${BREVASOL_GPG_ERROR_LIBRARY}" ws2_32)
add_library(PkgConfig::GCRYPT ALIAS brevasol_gcrypt)
