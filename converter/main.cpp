// Stand-in for the ERP's converter program (Rendox.exe, RendoxClient.exe). It speaks the
// converter's file protocol, answers check-only requests and refuses conversions.
//
// Started as:  "<path>" -cfg "<argument file>"
// Answers in the message file named by the argument file's closing "-msg-file" pair: "OK\n" on
// success, otherwise an error text. Exit code 0 with "OK", 1 otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "protocol.h"
#include "request.h"
#include "system.h"

namespace {

int fail_without_message_file(const std::string& text) {
  std::fprintf(stderr, "Rendox: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = rendox::program_arguments(argc, argv);
  if (arguments.size() != 3 || arguments[1] != "-cfg")
    return fail_without_message_file("usage: Rendox -cfg <argument file>");

  std::vector<std::string> lines;
  std::string error;
  if (!rendox::read_argument_file(arguments[2], &lines, &error))
    return fail_without_message_file(error);

  rendox::ParseResult parsed = rendox::parse_arguments(lines);
  if (!parsed.request.message_file)
    return fail_without_message_file(parsed.error.empty() ? "no -msg-file in the argument file"
                                                          : parsed.error);

  std::string answer = parsed.error;
  if (answer.empty()) {
    answer = parsed.request.check_only
                 ? rendox::check_configuration(parsed.request)
                 : "Error: this stand-in converter does not convert to PDF yet; it answers "
                   "check-only requests (-check-only) alone";
  }
  const bool ok = answer.empty();
  if (!rendox::write_message_file(*parsed.request.message_file, ok ? "OK\n" : answer + "\n",
                                  &error))
    return fail_without_message_file(error);
  return ok ? 0 : 1;
}
