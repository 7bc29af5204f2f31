// pdfhost's module loading on POSIX systems.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "module_loader.h"

namespace pdfhost {

namespace {

std::string LastDlError() {
  const char* text = dlerror();
  return text ? std::string(text) : std::string("unknown reason");
}

}  // namespace

std::string ModuleBesideHost() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string self = length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/libbrevasol.so";
}

void* ModuleBaseOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

Module::~Module() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool Module::Load(const std::string& path, std::string* error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) *error = LastDlError();
  return handle_ != nullptr;
}

void* Module::Find(const char* name, std::string* error) const {
  dlerror();  // a null symbol is told apart from a failure by dlerror alone
  void* address = dlsym(handle_, name);
  if (address == nullptr) *error = LastDlError();
  return address;
}

bool Module::Unload(std::string* error) {
  void* handle = handle_;
  handle_ = nullptr;
  if (handle != nullptr && dlclose(handle) != 0) {
    *error = LastDlError();
    return false;
  }
  return true;
}

}  // namespace pdfhost
