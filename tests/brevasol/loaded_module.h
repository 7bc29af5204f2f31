// The shared module, loaded as the host loads it (pdfhost's loader: dlopen or LoadLibraryW).
#pragma once

#include <cstdint>
#include <string>

#include "module_loader.h"

namespace module_test {

using Entry = int64_t (*)(int32_t, void*, const char16_t**, int64_t);

// The module, loaded for the object's lifetime.
class Module {
 public:
  Module() {
    if (module_.Load(BREVASOL_MODULE_PATH, &error_)) {
      entry_ = reinterpret_cast<Entry>(module_.Find("MyDllMain", &error_));
    }
  }

  bool loaded() const { return entry_ != nullptr; }
  // Why the module did not load, or has no entry.
  const std::string& error() const { return error_; }
  // The module's base address, the handle that each of its units asks the system for.
  void* Base() const { return pdfhost::ModuleBaseOf(reinterpret_cast<const void*>(entry_)); }
  int64_t Call(const char16_t** texts, int64_t level = 1, int32_t flag = 9) {
    return entry_(flag, nullptr, texts, level);
  }

 private:
  pdfhost::Module module_;
  std::string error_;
  Entry entry_ = nullptr;
};

}  // namespace module_test
