/*
 * Moves the two protocol files between disk and memory: the argument file becomes a list of lines,
 * and the answer text is written out. Both functions leave the file access to the system layer and
 * turn its outcomes into one error sentence that includes the path.
 */
#include "protocol.h"

#include "system.h"

namespace rendox {

bool read_argument_file(const std::string& path, std::vector<std::string>* lines,
                        std::string* error) {
  std::string content;
  std::string reason;
  switch (read_regular_file(path, kArgumentFileLimit, &content, &reason)) {
    case ReadOutcome::Read: break;
    case ReadOutcome::Missing:
    case ReadOutcome::Failed:
      *error = "cannot open the argument file " + path + ": " + reason;
      return false;
    case ReadOutcome::NotRegular:
      *error = "the argument file " + path + " is not a regular file";
      return false;
    case ReadOutcome::TooLarge:
      *error = "the argument file " + path + " is larger than " +
               std::to_string(kArgumentFileLimit >> 20) + " MiB";
      return false;
  }

  // Cleared only after a successful read, so a failure leaves the caller's lines as they were.
  lines->clear();
  size_t begin = 0;
  while (begin < content.size()) {
    // Empty lines are kept as empty entries, but a final "\n" adds none: "a\r\n\nb\n" gives "a",
    // "" and "b".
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
  std::string reason;
  switch (write_file(path, text, &reason)) {
    case WriteOutcome::Written: return true;
    case WriteOutcome::CannotCreate:
      *error = "cannot create the message file " + path + ": " + reason;
      return false;
    case WriteOutcome::CannotWrite:
      *error = "cannot write the message file " + path + ": " + reason;
      return false;
  }
  // Reached only if the outcome matches no case; `error` is then left unset.
  return false;
}

}  // namespace rendox
