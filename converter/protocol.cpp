#include "protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rendox {

namespace {

std::string system_error(const char* operation, const std::string& path, int code) {
  return std::string(operation) + " " + path + ": " + std::strerror(code);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool read_argument_file(const std::string& path, std::vector<std::string>* lines,
                        std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = system_error("cannot open the argument file", path, errno);
    return false;
  }
  std::string content;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, got);
  if (std::ferror(file.get())) {
    *error = system_error("cannot read the argument file", path, errno);
    return false;
  }

  lines->clear();
  size_t begin = 0;
  while (begin < content.size()) {
    size_t end = content.find('\n', begin);
    if (end == std::string::npos) {
      lines->emplace_back(content, begin, std::string::npos);
      break;
    }
    // Only a "\r" right before the "\n" belongs to the line end.
    size_t stop = end > begin && content[end - 1] == '\r' ? end - 1 : end;
    lines->emplace_back(content, begin, stop - begin);
    begin = end + 1;
  }
  return true;
}

bool write_message_file(const std::string& path, std::string_view text, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = system_error("cannot create the message file", path, errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      *error = system_error("cannot write the message file", path, code);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    *error = system_error("cannot write the message file", path, errno);
    return false;
  }
  return true;
}

}  // namespace rendox
