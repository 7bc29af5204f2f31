// Files and paths on Windows: GetModuleFileNameW, CopyFileW and the run time's wide calls.
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/platform.h"
#include "platform/system_calls.h"
#include "platform/win32_support.h"

namespace platform {

const char16_t kPathSeparator = u'\\';

// A result equal to the capacity is a path cut short, without its NUL (error 122).
uint32_t detail::real_executable_path(char16_t* buffer, uint32_t capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  const DWORD length = GetModuleFileNameW(nullptr, as_wide(buffer), capacity);
  if (length == 0 || length >= capacity) return 0;
  return length;
}

// An existing target is overwritten.
bool detail::real_copy_file(const char16_t* from, const char16_t* to) {
  if (from == nullptr || to == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return CopyFileW(as_wide(from), as_wide(to), FALSE) != 0;
}

int delete_file(const char16_t* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return _wunlink(detail::as_wide(path));
}

char16_t* full_path(char16_t* buffer, const char16_t* path, size_t capacity) {
  // _wfullpath would allocate a buffer of its own for a null one.
  if (buffer == nullptr || capacity == 0) return nullptr;
  const wchar_t* relative = path != nullptr ? detail::as_wide(path) : L"";
  if (_wfullpath(detail::as_wide(buffer), relative, capacity) == nullptr) return nullptr;
  return buffer;
}

std::filesystem::path native_path(const char16_t* path) {
  if (path == nullptr) return {};
  return std::filesystem::path(detail::as_wide(path));
}

// _SH_DENYNO is the share flag 0x40. What is not on disk (a console, a pipe, NUL or another
// device) is refused before anything is read from it.
InputFile open_regular_file(const char16_t* path, uint64_t* size) {
  static_assert(_SH_DENYNO == 0x40, "the share flag that denies nothing");
  if (path == nullptr || size == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  InputFile file(_wfsopen(detail::as_wide(path), L"rb", _SH_DENYNO));
  if (!file) return nullptr;
  struct _stat64 info {};
  if (_fstat64(_fileno(file.get()), &info) != 0) return nullptr;
  if ((info.st_mode & _S_IFMT) != _S_IFREG) {
    errno = EINVAL;
    return nullptr;
  }
  *size = static_cast<uint64_t>(info.st_size);
  return file;
}

}  // namespace platform
