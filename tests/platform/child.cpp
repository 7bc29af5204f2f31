// A helper child for the process tests: it reports what it was given and what it inherited.
//   child args <out> WORD...     writes each WORD followed by a NUL into <out>
//   child inspect <out> <NAME>   writes its open descriptors, where its standard streams lead,
//                                its working directory, the value of $NAME, whether it leads a
//                                process group and a session of its own and whether it has a
//                                controlling terminal, one "key=value" line each
//   child flood <BYTES>          writes BYTES to its standard output and to its standard error
#include <dirent.h>
#include <fcntl.h>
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

  std::string streams;
  for (const char* fd : {"0", "1", "2"}) {
    char target[4096] = {};
    const ssize_t n = readlink((std::string("/proc/self/fd/") + fd).c_str(), target, sizeof target - 1);
    if (n < 0) target[0] = 0;
    streams += std::string(fd[0] == '0' ? "stdin=" : fd[0] == '1' ? "stdout=" : "stderr=") + target + "\n";
  }
  const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
  if (tty >= 0) close(tty);
  char cwd[4096] = {};
  if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = 0;
  const char* value = std::getenv(name);

  FILE* f = std::fopen(out, "wb");
  if (f == nullptr) return 2;
  std::fprintf(f, "fds=%s\n%scwd=%s\nenv=%s\nown_group=%d\nown_session=%d\ntty=%d\n", fds.c_str(),
               streams.c_str(), cwd, value ? value : "(unset)", getpgrp() == getpid() ? 1 : 0,
               getsid(0) == getpid() ? 1 : 0, tty >= 0 ? 1 : 0);
  return std::fclose(f) == 0 ? 0 : 2;
}

// Blocks, were its streams a pipe that nobody reads.
int flood(long bytes) {
  const std::string chunk(4096, 'x');
  for (long done = 0; done < bytes; done += static_cast<long>(chunk.size())) {
    if (write(1, chunk.data(), chunk.size()) < 0 || write(2, chunk.data(), chunk.size()) < 0) return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "args") == 0) return write_args(argv[2], argc - 3, argv + 3);
  if (argc == 4 && std::strcmp(argv[1], "inspect") == 0) return inspect(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "flood") == 0) return flood(std::atol(argv[2]));
  return 3;
}
