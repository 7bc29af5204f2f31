// Both converters as real processes, on both systems: the stand-in Rendox.exe on argument
// files written here, and the scriptable test converter. Fixtures in converter_test_support.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "converter_test_support.h"
#include "test_converter.h"

namespace {

using namespace convtest;

TEST_F(StandIn, CertificateCheck) {
  enum class Kind { Made, Missing, Text, Directory, TooLarge };
  // Expected texts are this converter's own; one distinct text per kind of fault. Wine's crypt32
  // refuses some files without saying why (a wrong password; a non-ASCII password, since it
  // passes on ASCII alone; a file without a key), and the converter then says just that.
  struct Row {
    const char* name;
    Kind kind;
    const char* file;  // for Kind::Made: a file of make_certificates.cmake
    std::string password;
    const char* expected;  // null: "OK"
    bool wine_refuses = false;
  };
  const std::string wrong = "Wrong-Battery-52";
  const Row rows[] = {
      {"right password", Kind::Made, "signer.p12", kCertPassword, nullptr},
      {"wrong password", Kind::Made, "signer.p12", wrong, "wrong password for the certificate file",
       true},
      {"password with a trailing blank", Kind::Made, "signer.p12", std::string(kCertPassword) + " ",
       "wrong password", true},
      {"empty password for an empty-password file", Kind::Made, "empty-password.p12", "", nullptr},
      {"empty password for a protected file", Kind::Made, "signer.p12", "", "wrong password", true},
      {"password beyond ASCII", Kind::Made, "utf8-password.p12", kUtf8Password, nullptr, true},
      {"older encryption (RC2, 3DES)", Kind::Made, "legacy.p12", kCertPassword, nullptr},
      {"older encryption, wrong password", Kind::Made, "legacy.p12", wrong, "wrong password", true},
      {"no MAC", Kind::Made, "no-mac.p12", kCertPassword, nullptr},
      {"no MAC, wrong password", Kind::Made, "no-mac.p12", wrong, "wrong password", true},
      {"no MAC, encrypted certificate", Kind::Made, "no-mac-encrypted-certificate.p12",
       kCertPassword, nullptr},
      {"no MAC, encrypted certificate, wrong password", Kind::Made,
       "no-mac-encrypted-certificate.p12", wrong, "wrong password", true},
      {"no MAC, older encryption", Kind::Made, "no-mac-legacy.p12", kCertPassword, nullptr},
      {"no MAC, older encryption, wrong password", Kind::Made, "no-mac-legacy.p12", wrong,
       "wrong password", true},
      {"file without a private key", Kind::Made, "no-key.p12", kCertPassword,
       "holds no private key", true},
      {"missing file", Kind::Missing, nullptr, kCertPassword, "does not exist"},
      {"text file", Kind::Text, nullptr, kCertPassword, "is not a PKCS#12 file"},
      {"directory", Kind::Directory, nullptr, kCertPassword, "is not a PKCS#12 file"},
      {"larger than 4 MiB", Kind::TooLarge, nullptr, kCertPassword,
       "is not a PKCS#12 file (larger than 4 MiB)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::path file = dir_.path() / "other.p12";
    std::error_code ignored;
    fs::remove_all(file, ignored);
    switch (row.kind) {
      case Kind::Made: file = certificate_file(row.file); break;
      case Kind::Missing: break;
      case Kind::Text: write_file(file, "-----BEGIN NOTHING-----\nnot a certificate\n"); break;
      case Kind::Directory: fs::create_directory(file); break;
      case Kind::TooLarge:
        write_file(file, read_file(certificate()).value() + std::string((4 << 20) + 1, '\0'));
        break;
    }
    Answer answer = ask({"-cert", file.string(), "-cert-password", row.password, "-check-only"});
    const char* expected = row.expected;
    if (row.wine_refuses && testsupport::running_under_wine())
      expected = "cannot be opened with the given password";
    if (expected) {
      expect_error(answer, expected, {row.password, kCertPassword});
      EXPECT_NE(answer.message->find(file.string()), std::string::npos) << "names the file";
    } else {
      expect_ok(answer);
    }
  }
}

TEST_F(StandIn, NamesBeyondAscii) {
  // The module's temporary names may hold any character; Windows narrow arguments would lose
  // those outside the ANSI code page ("ł", "名").
  const fs::path folder = dir_.path() / fs::path(u8"Prüfung-ł-名前");
  ASSERT_TRUE(fs::create_directory(folder));
  const fs::path copy = folder / fs::path(u8"zertifikat-ł.p12");
  fs::copy_file(certificate(), copy);
  const fs::path message = folder / fs::path(u8"antwort-名.txt");
  const fs::path arguments = folder / fs::path(u8"argumente-ł.txt");
  auto utf8 = [](const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  };
  write_file(arguments, lines_of({"-cert", utf8(copy), "-cert-password", kCertPassword,
                                  "-check-only", "-msg-file", utf8(message)}));
  Exit exit = run({rendox_path(), "-cfg", utf8(arguments)}, dir_.path());
  EXPECT_EQ(exit.code, 0) << exit.stderr_text;
  EXPECT_EQ(read_file(message), std::optional<std::string>("OK\n"));
}

TEST_F(StandIn, ArgumentFileBounds) {
  // The module's argument files are a few KiB; one beyond 4 MiB is refused unread, so the
  // answer goes to stderr (its -msg-file pair is not read either).
  constexpr size_t kLimit = size_t{4} << 20;
  std::vector<std::string> tail = comsign("https://a.example", "https://b.example");
  tail.insert(tail.end(), {"-msg-file", message_file().string()});
  const std::string tail_text = lines_of(tail);
  const std::string head = "-server-url\n";
  auto file_of_size = [&](size_t size) {
    return head + std::string(size - head.size() - 1 - tail_text.size(), 'u') + "\n" + tail_text;
  };
  SCOPED_TRACE("exactly 4 MiB");
  expect_ok(ask_raw(file_of_size(kLimit)));
  SCOPED_TRACE("one byte more");
  expect_refused_file(ask_raw(file_of_size(kLimit + 1)), "is larger than 4 MiB");
  SCOPED_TRACE("a folder");
  const fs::path folder = dir_.path() / "folder";
  fs::create_directory(folder);
  expect_refused_file(ask_file(folder), "the argument file " + folder.string() +
                                            " is not a regular file");
}

TEST_F(StandIn, ComsignCheck) {
  // Addresses judged by the rule: http or https (any letter case), a host, an optional port
  // from 1 to 65535, no blanks. The service is never contacted.
  struct Row {
    const char* name;
    std::string user, password, sign, cpdf;
    const char* expected;  // null: "OK"
  };
  static const Row rows[] = {
      {"https and http with port and path", "alice", "Comsign-Secret-7",
       "https://sign.example.com/api", "http://cpdf.example.com:8080/svc?x=1", nullptr},
      {"scheme in capitals, IPv6 host", "alice", "Comsign-Secret-7", "HTTPS://sign.example",
       "http://[::1]:9000", nullptr},
      {"empty user", "", "Comsign-Secret-7", "https://a.example", "https://b.example",
       "COMSIGN user (first value of -comsign) is empty"},
      {"empty password", "alice", "", "https://a.example", "https://b.example",
       "COMSIGN password (second value of -comsign) is empty"},
      {"empty signing service", "alice", "Comsign-Secret-7", "", "https://b.example",
       "signing service address (third value of -comsign) is empty"},
      {"empty PDF service", "alice", "Comsign-Secret-7", "https://a.example", "",
       "PDF service address (fourth value of -comsign) is empty"},
      {"ftp scheme", "alice", "Comsign-Secret-7", "ftp://a.example", "https://b.example",
       "third value of -comsign) is not an http:// or https:// address with a host"},
      {"no scheme", "alice", "Comsign-Secret-7", "https://a.example", "b.example",
       "fourth value of -comsign) is not an http"},
      {"no host", "alice", "Comsign-Secret-7", "https:///path", "https://b.example",
       "is not an http"},
      {"port without host", "alice", "Comsign-Secret-7", "https://:443", "https://b.example",
       "is not an http"},
      {"port out of range", "alice", "Comsign-Secret-7", "https://a.example:65536",
       "https://b.example", "is not an http"},
      {"port not a number", "alice", "Comsign-Secret-7", "https://a.example:https",
       "https://b.example", "is not an http"},
      {"blank in the address", "alice", "Comsign-Secret-7", "https://a.example", "https://b .x",
       "is not an http"},
      {"credentials in an address without host", "alice", "Comsign-Secret-7",
       "https://alice:Url-Secret-5@", "https://b.example", "is not an http"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    fs::remove(message_file(), ignored);
    Answer answer =
        ask({"-comsign", row.user, row.password, row.sign, row.cpdf, "-check-only"});
    if (row.expected) {
      expect_error(answer, row.expected, {row.password, "Url-Secret-5"});
    } else {
      expect_ok(answer);
    }
  }
}

TEST_F(StandIn, ServerArgumentsAndClientName) {
  std::vector<std::string> arguments = comsign("https://a.example", "https://b.example");
  arguments.insert(arguments.end(), {"-server-url", "", "-server-port", "8080"});
  expect_ok(ask(arguments));
  std::error_code ignored;
  fs::remove(message_file(), ignored);
  expect_ok(ask(arguments, rendox_client_path()));
}

TEST_F(StandIn, RequestFaults) {
  const std::string cert = certificate().string();
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* expected;
    std::string secret;
  };
  const Row rows[] = {
      {"unknown word", {"-check-only", "-frobnicate"},
       "line 2 of the argument file is not an argument word", ""},
      {"empty line as a word", {"-check-only", ""}, "line 2 of the argument file is empty", ""},
      {"-cfg inside the file", {"-cfg", "x", "-check-only"}, "line 1 of the argument file", ""},
      {"-comsign short of values", {"-check-only", "-comsign", "u", "Short-Secret-3"},
       "-comsign needs 4 values, the argument file has 2 after it", "Short-Secret-3"},
      {"-cert-password without its value", {"-check-only", "-cert", cert, "-cert-password"},
       "-cert-password needs 1 value, the argument file has 0 after it", ""},
      {"password where a word belongs", {"-check-only", "-cert", cert, "Stray-Secret-8"},
       "line 4 of the argument file is not an argument word", "Stray-Secret-8"},
      {"-cert without -cert-password", {"-cert", cert, "-check-only"},
       "-cert without -cert-password", ""},
      {"-cert and -comsign",
       {"-cert", cert, "-cert-password", kCertPassword, "-comsign", "u", "p",
        "https://a.example", "https://b.example", "-check-only"},
       "both -cert and -comsign", kCertPassword},
      {"neither -cert nor -comsign", {"-check-only"}, "nothing to check", ""},
      {"-cert-password with -comsign",
       {"-cert-password", "Extra-Secret-6", "-comsign", "u", "p", "https://a.example",
        "https://b.example", "-check-only"},
       "-cert-password without -cert", "Extra-Secret-6"},
      {"conversion request",
       {"-in", "page.html", "-out", "page.pdf", "-embed-fonts", "-password", "Pdf-Secret-4",
        "-msg-file", "ignored.txt"},
       "does not convert to PDF", "Pdf-Secret-4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::error_code ignored;
    fs::remove(message_file(), ignored);
    expect_error(ask(row.arguments), row.expected, {row.secret});
  }
}

TEST_F(StandIn, LastMessageFileCounts) {
  const fs::path first = dir_.path() / "first.txt";
  std::vector<std::string> arguments = {"-msg-file", first.string()};
  for (const std::string& word : comsign("https://a.example", "https://b.example"))
    arguments.push_back(word);
  expect_ok(ask(arguments));
  EXPECT_FALSE(fs::exists(first));
}

TEST_F(StandIn, LineEnds) {
  const std::vector<std::string> arguments = {"-cert", certificate().string(), "-cert-password",
                                              kCertPassword, "-check-only", "-msg-file",
                                              message_file().string()};
  SCOPED_TRACE("CRLF");
  expect_ok(ask_raw(lines_of(arguments, "\r\n")));
  std::error_code ignored;
  fs::remove(message_file(), ignored);
  SCOPED_TRACE("last line without a line end");
  std::string bytes = lines_of(arguments);
  bytes.pop_back();
  expect_ok(ask_raw(bytes));
}

TEST_F(StandIn, NoMessageFileToAnswerIn) {
  // Nothing names a message file: the fault goes to stderr, the exit code is 1.
  struct Row {
    const char* name;
    std::vector<std::string> argv;  // "{file}" stands for the argument file, "{rendox}" for the stand-in
    std::string file_bytes;
    const char* expected;
  };
  static const Row rows[] = {
      {"no -msg-file", {"{rendox}", "-cfg", "{file}"}, "-check-only\n", "-msg-file"},
      {"-msg-file without its name", {"{rendox}", "-cfg", "{file}"}, "-check-only\n-msg-file\n",
       "-msg-file"},
      {"missing argument file", {"{rendox}", "-cfg", "/nonexistent/args.txt"}, "",
       "cannot open the argument file /nonexistent/args.txt"},
      {"no -cfg", {"{rendox}", "{file}"}, "", "usage"},
      {"extra command-line word", {"{rendox}", "-cfg", "{file}", "-check-only"}, "", "usage"},
      {"message file in a missing folder", {"{rendox}", "-cfg", "{file}"},
       "-check-only\n-msg-file\n/nonexistent/msg.txt\n",
       "cannot create the message file /nonexistent/msg.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(argument_file(), row.file_bytes);
    std::vector<std::string> argv = row.argv;
    for (std::string& arg : argv) {
      if (arg == "{file}") arg = argument_file().string();
      if (arg == "{rendox}") arg = rendox_path();
    }
    Exit exit = run(argv, dir_.path());
    EXPECT_EQ(exit.code, 1);
    EXPECT_NE(exit.stderr_text.find(row.expected), std::string::npos) << exit.stderr_text;
    EXPECT_FALSE(fs::exists(message_file()));
  }
}

TEST_F(StandIn, FileNotInTheModulesFormStillAnswered) {
  // A -msg-file pair that is not the closing one still receives the error.
  expect_error(ask_raw(lines_of({"-msg-file", message_file().string(), "-check-only"})),
               "does not end with -msg-file", {});
}

// ---- The test converter ---------------------------------------------------------------------

TEST_F(TestConverter, FollowsItsScriptLinePerStart) {
  testconv::set_script({"ok", "write  OK\\nsecond \\\\ line", "nothing", "sleep 5; write late",
                        "write first;ok ; exit 3"});
  write_file(argument_file(), lines_of({"-check-only", "-msg-file", message_file().string()}));
  struct Row {
    const char* name;
    std::string program;
    std::optional<std::string> message;
    int exit_code;
  };
  const Row rows[] = {
      {"ok", test_converter_path(), "OK\n", 0},
      {"write with escapes and a leading blank", test_converter_path(), " OK\nsecond \\ line", 0},
      {"nothing", test_converter_path(), std::nullopt, 0},
      {"sleep, then write (client name shares the count)", test_converter_client_path(), "late", 0},
      {"later write replaces, then exit", test_converter_path(), "OK\n", 3},
      {"last line repeats", test_converter_path(), "OK\n", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Exit exit = start(row.program);
    EXPECT_EQ(exit.code, row.exit_code);
    EXPECT_EQ(read_file(message_file()), row.message);
  }
  std::vector<testconv::Start> starts = testconv::read_log();
  ASSERT_EQ(starts.size(), std::size(rows));
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i].number, static_cast<int>(i + 1));
    EXPECT_TRUE(starts[i].errors.empty());
  }
}

TEST_F(TestConverter, DefaultIsOkWithoutLog) {
  testconv::reset();
  write_file(argument_file(), lines_of({"-msg-file", message_file().string()}));
  Exit exit = start();
  EXPECT_EQ(exit.code, 0);
  EXPECT_EQ(read_file(message_file()), std::optional<std::string>("OK\n"));
  EXPECT_TRUE(testconv::read_log().empty());
}

TEST_F(TestConverter, LogsCommandLineAndArgumentLines) {
  testconv::set_script({"ok"});
  const std::string first = (dir_.path() / "first.txt").string();
  // CRLF and LF line ends mixed; a lone CR, a backslash and an empty line kept as they are.
  write_file(argument_file(), "-msg-file\r\n" + first + "\n\n-password\nP\\w\rd\r\n-msg-file\n" +
                                  message_file().string() + "\n");
  start();
  fs::path missing = dir_.path() / "missing.txt";
  run({test_converter_path(), "-cfg", missing.string()}, dir_.path());

  std::vector<testconv::Start> starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].argv,
            (std::vector<std::string>{test_converter_path(), "-cfg", argument_file().string()}));
  EXPECT_EQ(starts[0].argument_lines,
            (std::vector<std::string>{"-msg-file", first, "", "-password", "P\\w\rd",
                                      "-msg-file", message_file().string()}));
  EXPECT_TRUE(starts[0].argument_file_error.empty());
  // The last -msg-file pair names the message file.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(read_file(message_file()), std::optional<std::string>("OK\n"));

  EXPECT_EQ(starts[1].argv,
            (std::vector<std::string>{test_converter_path(), "-cfg", missing.string()}));
  EXPECT_TRUE(starts[1].argument_lines.empty());
  EXPECT_NE(starts[1].argument_file_error.find(missing.string()), std::string::npos);
}

TEST_F(TestConverter, ScriptFaultsShow) {
  static const char* const lines[] = {"dance", "sleep soon", "exit"};
  write_file(argument_file(), lines_of({"-msg-file", message_file().string()}));
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    testconv::set_script({line});
    Exit exit = start();
    EXPECT_EQ(exit.code, 97);
    std::vector<testconv::Start> starts = testconv::read_log();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].errors.size(), 1u);
    EXPECT_FALSE(fs::exists(message_file()));
  }
}

}  // namespace
