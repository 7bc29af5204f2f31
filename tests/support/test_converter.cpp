// Scriptable converter for the runner's tests, built as Rendox.exe and RendoxClient.exe in
// bin/scripted/ beside the test executables. It reads the argument file as the stand-in does,
// validates nothing, logs what it got and behaves as its script says.
//
// TESTCONVERTER_SCRIPT: a file with one line per start (line N for the Nth start; the last line
//   serves every later start; no script: "ok"). A line holds actions separated by ';', done in
//   order:
//     ok                write "OK\n" to the message file
//     write <text>      write <text> with the escapes \n and \\ (nothing appended; the text
//                       runs to the end of the action, blanks included; it cannot hold ';')
//     nothing           write no message file
//     sleep <ms>        sleep
//     exit <code>       end now with that exit code (all 32 bits of it on Windows, so 259 too)
//     spawn-sleeper <ms>  fork a child that sleeps in this process group, its pid logged
//                       (POSIX only: a script fault on Windows, which has no process groups)
//   Each write replaces the message file's content. The message file is the operand of the last
//   "-msg-file" line of the argument file. The start count lives in "<script>.count" (or
//   "<log>.count" without a script).
// TESTCONVERTER_LOG: appended to at every start; format in test_converter.h.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "protocol.h"
#include "system.h"
#include "test_converter_system.h"

namespace {

// Exit codes of faults in the test's own script, so that a broken test shows.
constexpr int kScriptFault = 97;

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

void append_log(const std::string& record) {
  const std::optional<std::string> path = rendox::environment_value("TESTCONVERTER_LOG");
  if (!path || path->empty()) return;
  // One write per record keeps a start's lines together.
  std::string error;
  if (!rendox::append_to_file(*path, record, &error))
    std::fprintf(stderr, "test converter: cannot write the log %s: %s\n", path->c_str(),
                 error.c_str());
}

[[noreturn]] void script_fault(const std::string& text) {
  append_log("error " + escape(text) + "\n");
  std::fprintf(stderr, "test converter: %s\n", text.c_str());
  std::_Exit(kScriptFault);
}

int next_start_number(const std::string& counter_path) {
  std::string error;
  std::optional<int> number = testconv::increment_count(counter_path, &error);
  if (!number) script_fault(error);
  return *number;
}

// The script is the test's own small file; a larger one is a fault of the test.
constexpr size_t kScriptLimit = size_t{1} << 20;

std::string script_line(const std::string& script_path, int number) {
  std::string content;
  std::string error;
  if (rendox::read_regular_file(script_path, kScriptLimit, &content, &error) !=
      rendox::ReadOutcome::Read)
    script_fault("cannot read the script " + script_path + (error.empty() ? "" : ": " + error));
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < content.size();) {
    size_t end = content.find('\n', begin);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    begin = end + 1;
  }
  if (lines.empty()) return "ok";
  size_t index = number >= 1 ? static_cast<size_t>(number - 1) : 0;
  return lines[index < lines.size() ? index : lines.size() - 1];
}

std::string unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      out += text[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

long number_operand(std::string_view action, std::string_view operand) {
  long value = 0;
  auto [end, code] = std::from_chars(operand.data(), operand.data() + operand.size(), value);
  if (code != std::errc() || end != operand.data() + operand.size() || operand.empty())
    script_fault("action \"" + std::string(action) + "\" needs a number, got \"" +
                 std::string(operand) + "\"");
  return value;
}

void write_message(const std::optional<std::string>& message_file, std::string_view text) {
  if (!message_file) script_fault("the argument file names no message file");
  std::string error;
  if (!rendox::write_message_file(*message_file, text, &error)) script_fault(error);
}

void spawn_sleeper(long milliseconds) {
  std::string error;
  std::optional<long> pid = testconv::spawn_sleeper(milliseconds, &error);
  if (!pid) script_fault(error);
  append_log("sleeper " + std::to_string(*pid) + "\n");
}

void run_actions(std::string_view line, const std::optional<std::string>& message_file) {
  size_t begin = 0;
  while (begin <= line.size()) {
    size_t end = line.find(';', begin);
    if (end == std::string_view::npos) end = line.size();
    std::string_view action = line.substr(begin, end - begin);
    begin = end + 1;

    while (!action.empty() && (action.front() == ' ' || action.front() == '\t'))
      action.remove_prefix(1);
    size_t blank = action.find(' ');
    std::string_view name = action.substr(0, blank);
    std::string_view operand =
        blank == std::string_view::npos ? std::string_view() : action.substr(blank + 1);
    if (name != "write") {
      while (!operand.empty() && (operand.back() == ' ' || operand.back() == '\t'))
        operand.remove_suffix(1);
      while (!operand.empty() && operand.front() == ' ') operand.remove_prefix(1);
    }

    if (name.empty() && operand.empty()) continue;  // "ok;" or a blank line
    if (name == "ok") write_message(message_file, "OK\n");
    else if (name == "write") write_message(message_file, unescape(operand));
    else if (name == "nothing") {
    } else if (name == "sleep")
      std::this_thread::sleep_for(std::chrono::milliseconds(number_operand(name, operand)));
    else if (name == "exit")
      std::_Exit(static_cast<int>(number_operand(name, operand)));
    else if (name == "spawn-sleeper") spawn_sleeper(number_operand(name, operand));
    else script_fault("unknown action \"" + std::string(action) + "\"");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> script = rendox::environment_value("TESTCONVERTER_SCRIPT");
  std::optional<std::string> log = rendox::environment_value("TESTCONVERTER_LOG");
  if (script && script->empty()) script.reset();
  if (log && log->empty()) log.reset();

  int number = 0;
  if (script) number = next_start_number(*script + ".count");
  else if (log) number = next_start_number(*log + ".count");

  const std::vector<std::string> arguments = rendox::program_arguments(argc, argv);
  std::vector<std::string> lines;
  std::string read_error;
  bool have_file = arguments.size() >= 3 && arguments[1] == "-cfg";
  bool file_read = have_file && rendox::read_argument_file(arguments[2], &lines, &read_error);
  if (!have_file) read_error = "no -cfg <file> on the command line";

  std::string record = "start " + std::to_string(number) + "\n";
  for (const std::string& argument : arguments) record += "argv " + escape(argument) + "\n";
  if (file_read)
    for (const std::string& line : lines) record += "line " + escape(line) + "\n";
  else
    record += "cfg-error " + escape(read_error) + "\n";
  append_log(record);

  std::optional<std::string> message_file;
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i] == "-msg-file") message_file = lines[i + 1];

  run_actions(script ? script_line(*script, number) : "ok", message_file);
  return 0;
}
