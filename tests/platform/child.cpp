// A helper child for the process tests: it reports what it was given and what it inherited.
//   child args <out> WORD...     writes each WORD followed by a NUL into <out>
//   child inspect <out> <NAME>   writes its open descriptors, where its standard input leads,
//                                its working directory, the value of $NAME and whether it leads
//                                a process group of its own, one "key=value" line each
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int write_args(const char* out, int count, char** words) {
  FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return 2;
  for (int i = 0; i < count; ++i) std::fwrite(words[i], 1, std::strlen(words[i]) + 1, f);
  return std::fclose(f) == 0 ? 0 : 2;
}

int inspect(const char* out, const char* name) {
  // Listed before the output file is opened, so only what was inherited shows (and the
  // listing's own descriptor, left out).
  std::string fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 2;
  const int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    if (!fds.empty()) fds += ',';
    fds += e->d_name;
  }
  closedir(dir);

  char in[4096] = {};
  const ssize_t n = readlink("/proc/self/fd/0", in, sizeof in - 1);
  if (n < 0) in[0] = 0;
  char cwd[4096] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
  const char* value = std::getenv(name);

  FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return 2;
  std::fprintf(f, "fds=%s\nstdin=%s\ncwd=%s\nenv=%s\nown_group=%d\n", fds.c_str(), in, cwd,
               value ? value : "(unset)", getpgrp() == getpid() ? 1 : 0);
  return std::fclose(f) == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "args") == 0) return write_args(argv[2], argc - 3, argv + 3);
  if (argc == 4 && std::strcmp(argv[1], "inspect") == 0) return inspect(argv[2], argv[3]);
  return 3;
}
