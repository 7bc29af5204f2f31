// The fixtures of the converter tests (converter_tests.cpp, and the cases of one system alone
// in converter_posix_tests.cpp and converter_windows_tests.cpp): both converters run as real
// processes on argument files written here, with PKCS#12 files that make_certificates.cmake
// made at build time beside the test program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_converter.h"
#include "test_platform.h"
#include "test_system.h"

namespace convtest {

namespace fs = std::filesystem;

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  ASSERT_TRUE(out.good()) << path;
}

inline std::string lines_of(const std::vector<std::string>& lines,
                            const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The converters beside the test program: the stand-in in its folder, the test converter in
// scripted/ below it.
inline fs::path program_folder() { return testsupport::executable_path().parent_path(); }
inline std::string rendox_path() { return (program_folder() / "Rendox.exe").string(); }
inline std::string rendox_client_path() { return (program_folder() / "RendoxClient.exe").string(); }
inline std::string test_converter_path() {
  return (program_folder() / "scripted" / "Rendox.exe").string();
}
inline std::string test_converter_client_path() {
  return (program_folder() / "scripted" / "RendoxClient.exe").string();
}

// A file of make_certificates.cmake: "signer.p12" and the others it names.
inline fs::path certificate_file(const std::string& name) {
  return program_folder() / "converter-certificates" / name;
}
// The password of every file there but empty-password.p12 and utf8-password.p12.
constexpr const char* kCertPassword = "Correct-Horse-41";
constexpr const char* kUtf8Password = "p\xc3\xa4sswort-\xe2\x82\xac";  // "pässwort-€"

struct Exit {
  long pid = -1;
  long code = -1;  // -1 when the process did not exit normally
  std::string stderr_text;
};

// Starts `argv` without a shell, stderr to a file in `dir`, and waits.
template <typename... Options>
Exit run(const std::vector<std::string>& argv, const fs::path& dir, Options... options) {
  const fs::path err = dir / "stderr.txt";
  testsupport::ProcessExit exit = testsupport::run_process(argv, err, options...);
  return {exit.pid, exit.code, read_file(err).value_or("")};
}

struct Answer {
  long exit_code = -1;
  std::optional<std::string> message;  // none: no message file
  std::string stderr_text;
};

class StandIn : public ::testing::Test {
 protected:
  fs::path certificate() const { return certificate_file("signer.p12"); }
  fs::path message_file() const { return dir_.path() / "message.txt"; }
  fs::path argument_file() const { return dir_.path() / "arguments.txt"; }

  // Writes the argument file as the module does (arguments, then the -msg-file pair) and runs.
  Answer ask(std::vector<std::string> arguments, const std::string& program = rendox_path()) {
    arguments.push_back("-msg-file");
    arguments.push_back(message_file().string());
    return ask_raw(lines_of(arguments), program);
  }
  Answer ask_raw(const std::string& file_bytes, const std::string& program = rendox_path()) {
    write_file(argument_file(), file_bytes);
    return ask_file(argument_file(), program);
  }
  // Runs on an argument file as it is.
  Answer ask_file(const fs::path& file, const std::string& program = rendox_path()) {
    std::error_code ignored;
    fs::remove(message_file(), ignored);
    Exit exit = run({program, "-cfg", file.string()}, dir_.path());
    return {exit.code, read_file(message_file()), exit.stderr_text};
  }

  std::vector<std::string> comsign(const std::string& sign, const std::string& cpdf) const {
    return {"-comsign", "alice", "Comsign-Secret-7", sign, cpdf, "-check-only"};
  }

  testing_host::TempDirectory dir_;
};

inline void expect_ok(const Answer& answer) {
  EXPECT_EQ(answer.message, std::optional<std::string>("OK\n"));
  EXPECT_EQ(answer.exit_code, 0);
}

// An error answer: a message file that does not begin with "OK" and names the fault, exit 1,
// and no secret in anything the converter wrote.
inline void expect_error(const Answer& answer, const std::string& expected,
                         const std::vector<std::string>& secrets) {
  ASSERT_TRUE(answer.message) << "no message file; stderr: " << answer.stderr_text;
  EXPECT_NE(answer.message->rfind("OK", 0), 0u) << *answer.message;
  EXPECT_NE(answer.message->find(expected), std::string::npos) << *answer.message;
  EXPECT_EQ(answer.exit_code, 1);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    EXPECT_EQ(answer.message->find(secret), std::string::npos) << *answer.message;
    EXPECT_EQ(answer.stderr_text.find(secret), std::string::npos) << answer.stderr_text;
  }
}

// An answer given without a message file: the fault on stderr, exit 1.
inline void expect_refused_file(const Answer& answer, const std::string& expected) {
  EXPECT_EQ(answer.exit_code, 1);
  EXPECT_NE(answer.stderr_text.find(expected), std::string::npos) << answer.stderr_text;
  EXPECT_FALSE(answer.message) << *answer.message;
}

class TestConverter : public ::testing::Test {
 protected:
  void TearDown() override { testconv::reset(); }

  fs::path message_file() const { return dir_.path() / "message.txt"; }
  fs::path argument_file() const { return dir_.path() / "arguments.txt"; }

  Exit start(const std::string& program = test_converter_path()) {
    std::error_code ignored;
    fs::remove(message_file(), ignored);
    return run({program, "-cfg", argument_file().string()}, dir_.path());
  }

  testing_host::TempDirectory dir_;
};

}  // namespace convtest
