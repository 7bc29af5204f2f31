// Test-side helper for the scriptable test converter (bin/scripted/Rendox.exe and
// RendoxClient.exe, source test_converter.cpp): writes its script, points it at a log, and
// reads back what each start received.
//
// Log format (TESTCONVERTER_LOG), one record per line, "<key> <value>"; in values "\" is
// written "\\", a line feed "\n" and a carriage return "\r":
//   start <N>          a start begins; N counts starts since the count file was made (1 first)
//   argv <element>     one per element of the converter's argv, in order (argv[0] first)
//   line <text>        one per line of the argument file named after -cfg, in order
//   cfg-error <text>   instead of the lines, when no argument file could be read
//   sleeper <pid>      a child started by spawn-sleeper
//   error <text>       a fault in the script (unknown action, bad number); exit code 97
// Every record after "start" belongs to that start.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "test_platform.h"
#include "test_system.h"

namespace testconv {

struct Start {
  int number = 0;
  std::vector<std::string> argv;
  std::vector<std::string> argument_lines;
  std::string argument_file_error;     // set when the converter could not read the file
  std::vector<long> sleeper_pids;      // children of spawn-sleeper
  std::vector<std::string> errors;     // script faults
};

namespace detail {

inline std::unique_ptr<testing_host::TempDirectory>& directory() {
  static std::unique_ptr<testing_host::TempDirectory> dir;
  return dir;
}

inline const std::filesystem::path& work_directory() {
  std::unique_ptr<testing_host::TempDirectory>& dir = directory();
  if (!dir) dir = std::make_unique<testing_host::TempDirectory>();
  return dir->path();
}

inline std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char c = text[++i];
      out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace detail

// A private directory for this process's script, count and log (made on first use).
inline std::filesystem::path work_dir() { return detail::work_directory(); }
inline std::filesystem::path script_path() { return work_dir() / "script"; }
inline std::filesystem::path log_path() { return work_dir() / "log"; }

// Starts afresh: writes `lines` as the script (line N for the Nth start, the last line for every
// later one; no lines: "ok"), empties the log and the start count, and sets TESTCONVERTER_SCRIPT
// and TESTCONVERTER_LOG for the converters this process starts.
inline void set_script(const std::vector<std::string>& lines) {
  std::error_code ignored;
  std::filesystem::remove(log_path(), ignored);
  std::filesystem::remove(script_path().string() + ".count", ignored);
  std::ofstream out(script_path(), std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos)
      throw std::invalid_argument("a script line holds no line feed");
    out << line << '\n';
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + script_path().string());
  if (!testing_host::SetEnvironment("TESTCONVERTER_SCRIPT", script_path().string()) ||
      !testing_host::SetEnvironment("TESTCONVERTER_LOG", log_path().string()))
    throw std::runtime_error("cannot set the test converter's environment values");
}

// Every start logged since set_script, in order; empty when nothing ran.
inline std::vector<Start> read_log() {
  std::vector<Start> starts;
  std::ifstream in(log_path(), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    std::string value = blank == std::string::npos ? "" : detail::unescape(line.substr(blank + 1));
    if (key == "start") {
      starts.emplace_back();
      starts.back().number = std::stoi(value);
      continue;
    }
    if (starts.empty()) throw std::runtime_error("test converter log: record before a start");
    Start& start = starts.back();
    if (key == "argv") start.argv.push_back(value);
    else if (key == "line") start.argument_lines.push_back(value);
    else if (key == "cfg-error") start.argument_file_error = value;
    else if (key == "sleeper") start.sleeper_pids.push_back(std::stol(value));
    else if (key == "error") start.errors.push_back(value);
    else throw std::runtime_error("test converter log: unknown record " + key);
  }
  return starts;
}

// Removes the script, count and log with their directory and unsets both environment values:
// converters started afterwards behave as "ok" and log nothing.
inline void reset() {
  testing_host::UnsetEnvironment("TESTCONVERTER_SCRIPT");
  testing_host::UnsetEnvironment("TESTCONVERTER_LOG");
  detail::directory().reset();
}

// set_script for a scope; reset at its end.
class ScopedScript {
 public:
  explicit ScopedScript(const std::vector<std::string>& lines) { set_script(lines); }
  ~ScopedScript() { reset(); }
  ScopedScript(const ScopedScript&) = delete;
  ScopedScript& operator=(const ScopedScript&) = delete;
};

// The test converter beside the running test executable (tests that use it live in
// bin/scripted/ too); `name` is "Rendox.exe" or "RendoxClient.exe".
inline std::filesystem::path converter_path(const std::string& name = "Rendox.exe") {
  return testsupport::executable_path().parent_path() / name;
}

}  // namespace testconv
