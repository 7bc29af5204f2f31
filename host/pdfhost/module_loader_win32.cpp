// pdfhost's module loading on Windows, with the wide API throughout.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "internal.h"
#include "module_loader.h"

namespace pdfhost {

namespace {

std::wstring WidePath(const std::string& utf8) {
  const std::u16string wide = hostemu::detail::from_utf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string Utf8Path(const std::wstring& wide) {
  return hostemu::detail::to_utf8(std::u16string(wide.begin(), wide.end()));
}

std::string SystemError(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length > 0 ? Utf8Path(std::wstring(message, length)) : std::string();
  LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return (text.empty() ? std::string("system error") : text) + " (error " + std::to_string(code) + ")";
}

}  // namespace

std::string ModuleBesideHost() {
  // A result equal to the capacity means the path did not fit: try again with more room.
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (length == 0) {
      self.clear();
      break;
    }
    if (length < self.size()) {
      self.resize(length);
      break;
    }
    self.resize(self.size() * 2);
  }
  const size_t separator = self.find_last_of(L"\\/");
  return (separator == std::wstring::npos ? std::string(".") : Utf8Path(self.substr(0, separator))) +
         "\\brevasol.dll";
}

void* ModuleBaseOf(const void* address) {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module) ? module : nullptr;
}

bool StandardInputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

Module::~Module() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool Module::Load(const std::string& path, std::string* error) {
  handle_ = LoadLibraryW(WidePath(path).c_str());
  if (handle_ == nullptr) *error = SystemError(GetLastError());
  return handle_ != nullptr;
}

void* Module::Find(const char* name, std::string* error) const {
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) *error = SystemError(GetLastError());
  return reinterpret_cast<void*>(address);
}

bool Module::Unload(std::string* error) {
  const HMODULE handle = static_cast<HMODULE>(handle_);
  handle_ = nullptr;
  if (handle != nullptr && !FreeLibrary(handle)) {
    *error = SystemError(GetLastError());
    return false;
  }
  return true;
}

}  // namespace pdfhost
