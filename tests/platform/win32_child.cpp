// A helper child for the Windows process tests:
//   child exit <code>        ends with that exit code, all 32 bits of it (259 too)
//   child sleep <ms>         sleeps, then ends with 0
//   child startup <out>      writes the dwFlags of the startup record it was given into <out>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "exit") == 0) {
    ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 10)));
  }
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "startup") == 0) {
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 2;
    std::fprintf(out, "flags=0x%lx", static_cast<unsigned long>(startup.dwFlags));
    return std::fclose(out) == 0 ? 0 : 2;
  }
  return 3;
}
