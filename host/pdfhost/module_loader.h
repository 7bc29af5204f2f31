// How pdfhost finds and loads the module, as the ERP host does: dlopen on POSIX,
// LoadLibraryW/GetProcAddress on Windows (module_loader_posix.cpp, module_loader_win32.cpp).
#pragma once

#include <string>

namespace pdfhost {

// The module's file beside the running executable (libbrevasol.so or brevasol.dll), as UTF-8.
std::string ModuleBesideHost();

// The base address of the module that holds `address` (the handle the module's units ask the
// system for); null when no module holds it.
void* ModuleBaseOf(const void* address);

// True when standard input is a terminal, so that a message box can wait for Enter.
bool StandardInputIsTerminal();

// A loaded module, unloaded with the object unless Unload was called.
class Module {
 public:
  Module() = default;
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Loads the module at the UTF-8 `path`; false, with the system's reason in `error`, on failure.
  bool Load(const std::string& path, std::string* error);
  // The address of the export `name`; null, with the reason in `error`, when there is none.
  void* Find(const char* name, std::string* error) const;
  // Unloads the module; false, with the reason in `error`, when the system refuses.
  bool Unload(std::string* error);

 private:
  void* handle_ = nullptr;
};

}  // namespace pdfhost
