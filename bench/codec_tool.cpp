// One codec operation over a whole file, as one process: codec_tool MODE FILE writes the result
// to standard output. encode / encodew take any bytes; decode takes base64 text; decodew takes
// base64 text as UTF-16LE. Wide results are written as UTF-16LE.
#include <sys/mman.h>

#include <cstring>

#include "base64/base64.h"
#include "codec_io.h"

namespace {

// The bytes to encode, mapped rather than read: encoding takes a pointer and a count.
struct MappedFile {
  explicit MappedFile(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) codec_bench::Fail(std::string("cannot open ") + path);
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) codec_bench::Fail(std::string("cannot size ") + path);
    size = static_cast<size_t>(end);
    if (size > 0) {
      data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (data == MAP_FAILED) codec_bench::Fail(std::string("cannot map ") + path);
    }
    close(fd);
  }
  ~MappedFile() {
    if (size > 0) munmap(data, size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  void* data = nullptr;
  size_t size = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: codec_tool encode|encodew|decode|decodew FILE\n");
    return 2;
  }
  const char* mode = argv[1];
  const char* path = argv[2];
  if (std::strcmp(mode, "encode") == 0) {
    const MappedFile bytes(path);
    codec_bench::WriteOut(Base64Encode(bytes.data, bytes.size));
  } else if (std::strcmp(mode, "encodew") == 0) {
    const MappedFile bytes(path);
    codec_bench::WriteOut(Base64EncodeW(bytes.data, bytes.size));
  } else if (std::strcmp(mode, "decode") == 0) {
    codec_bench::WriteOut(Base64Decode(codec_bench::ReadFile<std::string>(path)));
  } else if (std::strcmp(mode, "decodew") == 0) {
    codec_bench::WriteOut(Base64DecodeW(codec_bench::ReadFile<std::u16string>(path)));
  } else {
    std::fprintf(stderr, "codec_tool: unknown mode %s\n", mode);
    return 2;
  }
  return 0;
}
