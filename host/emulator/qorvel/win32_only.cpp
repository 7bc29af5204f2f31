// The stand-in's calls that differ on Windows; posix_only.cpp is the POSIX side.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "internal.h"
#include "qorvel/runtime.h"

namespace hostemu::detail {

namespace {

std::string utf8_of(const wchar_t* text, std::size_t length) {
  return to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

// The callers report failures through errno and strerror, as on POSIX.
int errno_for(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// A security descriptor whose only entry gives the current user full access, inherited by what
// is created inside: the counterpart of mode 0700 for a directory and 0600 for a file.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      error_ = GetLastError();
      return;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool have_user = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    error_ = have_user ? 0 : GetLastError();
    CloseHandle(token);
    if (!have_user) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      error_ = GetLastError();
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;  // as O_CLOEXEC: no child process gets the handle
    ready_ = true;
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Null, with error() set, when the descriptor could not be made.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }
  DWORD error() const { return error_; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  DWORD error_ = 0;
  bool ready_ = false;
};

// A C stream over a handle that CreateFileW opened; null, with errno set, on failure.
std::FILE* stream_for(HANDLE handle, int flags, const char* mode) {
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_for(GetLastError());
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (descriptor < 0) {
    const int saved = errno;
    CloseHandle(handle);
    errno = saved;
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, mode);
  if (!file) {
    const int saved = errno;
    _close(descriptor);  // closes the handle too
    errno = saved;
  }
  return file;
}

// Others may read, replace or delete a file the stand-in holds open, as on POSIX.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

const char kPathSeparator = '\\';

std::string make_private_directory(std::string& error) {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) {
    error = "cannot find the temporary directory: " + system_error_text(GetLastError());
    return std::string();
  }
  OwnerOnlySecurity security;
  if (!security.attributes()) {
    error = "cannot make an owner-only security descriptor: " + system_error_text(security.error());
    return std::string();
  }
  // A fresh name made of the process id and a tick count; an existing one is never reused.
  std::wstring prefix(base, length);
  if (prefix.back() != L'\\') prefix += L'\\';
  prefix += L"hostemu-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  ULONGLONG tick = GetTickCount64();
  for (int attempt = 0; attempt < 100; ++attempt, ++tick) {
    const std::wstring candidate = prefix + std::to_wstring(tick);
    if (CreateDirectoryW(candidate.c_str(), security.attributes())) return utf8_of(candidate.data(), candidate.size());
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      error = "cannot create a private directory " + utf8_of(candidate.data(), candidate.size()) + ": " +
              system_error_text(code);
      return std::string();
    }
  }
  error = "cannot create a private directory under " + utf8_of(prefix.data(), prefix.size()) +
          ": every name tried exists";
  return std::string();
}

int64_t current_process() { return static_cast<int64_t>(GetCurrentProcessId()); }

std::vector<std::pair<std::string, std::string>> process_environment() {
  // The wide block: the narrow one is in the ANSI code page, not UTF-8.
  std::vector<std::pair<std::string, std::string>> values;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return values;
  for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
    const wchar_t* equals = wcschr(entry, L'=');
    // Entries such as "=C:=C:\dir" keep the current directory per drive: no values.
    if (!equals || equals == entry) continue;
    values.emplace_back(utf8_of(entry, static_cast<std::size_t>(equals - entry)), utf8_of(equals + 1, wcslen(equals + 1)));
  }
  FreeEnvironmentStringsW(block);
  return values;
}

std::error_code copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return std::error_code();
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
  // A directory opens too (as fopen opens one on POSIX), and reading it then fails.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return stream_for(handle, _O_RDONLY | _O_BINARY, "rb");
}

std::FILE* open_for_private_writing(const std::filesystem::path& path) {
  OwnerOnlySecurity security;
  if (!security.attributes()) {
    errno = errno_for(security.error());
    return nullptr;
  }
  // As on POSIX, the owner-only security applies to a new file; an existing one keeps its own.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, security.attributes(), CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return stream_for(handle, _O_WRONLY | _O_BINARY, "wb");
}

std::FILE* open_new_for_writing(const std::filesystem::path& path) {
  // CREATE_NEW fails on any existing name, a link included, as O_EXCL does on POSIX.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  return stream_for(handle, _O_WRONLY | _O_BINARY, "wb");
}

std::filesystem::path os_path(std::u16string_view path) {
  // Windows paths are UTF-16 already.
  return std::filesystem::path(std::u16string(path));
}

}  // namespace hostemu::detail
