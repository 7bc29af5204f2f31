#include "datauri/internal.h"

namespace datauri {
namespace {
void* g_module;
}  // namespace

void* GetOwnModuleHandle() { return hostapi::CachedModuleHandle(&g_module, &g_module); }

}  // namespace datauri
