// What the module asks of the converter, read from the argument file's lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rendox {

struct ComsignValues {
  std::string user;
  std::string password;
  std::string sign_service;
  std::string cpdf_service;
};

// A later occurrence of a word replaces an earlier one.
struct Request {
  std::optional<std::string> message_file;
  std::optional<std::string> server_url;
  std::optional<std::string> server_port;
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::string> certificate;
  std::optional<std::string> certificate_password;
  std::optional<ComsignValues> comsign;
  std::optional<std::string> pdf_password;
  bool check_only = false;
  bool embed_fonts = false;
};

// Reads the lines against the argument vocabulary. The module ends every argument file with
// "-msg-file" and the message file's name, and that last pair names the message file even when
// the rest is wrong. Error texts never quote a line: a misplaced line may be a password.
struct ParseResult {
  Request request;
  std::string error;  // empty when every line was understood
};
ParseResult parse_arguments(const std::vector<std::string>& lines);

// The check-only answer: empty when the signing configuration is usable, else the error text.
std::string check_configuration(const Request& request);

}  // namespace rendox
