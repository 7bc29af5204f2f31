// Both converters as real processes: the stand-in Rendox.exe on argument files written here
// (certificates made here with libcrypto), and the scriptable test converter.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_converter.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "convtest-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string lines_of(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

struct Exit {
  pid_t pid = -1;
  int code = -1;  // -1 when the process did not exit normally
  std::string stderr_text;
};

// Starts `argv` without a shell, stderr to a file, and waits. With `own_group` the child leads
// a new process group.
Exit run(const std::vector<std::string>& argv, const fs::path& dir, bool own_group = false) {
  const fs::path err = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  Exit result;
  int rc = posix_spawn(&result.pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw std::runtime_error("posix_spawn " + argv[0] + " failed");
  int status = 0;
  while (::waitpid(result.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.code = WEXITSTATUS(status);
  result.stderr_text = read_file(err).value_or("");
  return result;
}

// ---- PKCS#12 files made with libcrypto -------------------------------------------------------

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct Pkcs12Free {
  void operator()(PKCS12* p12) const { PKCS12_free(p12); }
};

enum class Contents { KeyAndCertificate, CertificateOnly, LegacyEncryption };

// A self-signed P-256 certificate (quick to make) with its key, as PKCS#12 under `password`:
// OpenSSL 3's defaults (AES-256, PBKDF2), or RC2-40 and 3DES as older Windows exports have.
void make_pkcs12(const fs::path& path, const std::string& password, Contents contents) {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  ASSERT_TRUE(key);
  std::unique_ptr<X509, CertFree> cert(X509_new());
  ASSERT_TRUE(cert);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Converter Test"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

  EVP_PKEY* packed_key = contents == Contents::CertificateOnly ? nullptr : key.get();
  int key_nid = 0;
  int cert_nid = 0;
  if (contents == Contents::LegacyEncryption) {
    struct Providers {
      OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
      OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
      ~Providers() {
        if (legacy) OSSL_PROVIDER_unload(legacy);
        if (standard) OSSL_PROVIDER_unload(standard);
      }
    };
    static Providers providers;
    ASSERT_TRUE(providers.standard && providers.legacy);
    key_nid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    cert_nid = NID_pbe_WithSHA1And40BitRC2_CBC;
  }
  std::unique_ptr<PKCS12, Pkcs12Free> p12(PKCS12_create(
      password.c_str(), "test", packed_key, cert.get(), nullptr, key_nid, cert_nid, 0, 0, 0));
  ASSERT_TRUE(p12);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(out);
  int written = i2d_PKCS12_fp(out, p12.get());
  std::fclose(out);
  ASSERT_EQ(written, 1);
}

// ---- The stand-in converter ---------------------------------------------------------------

struct Answer {
  int exit_code = -1;
  std::optional<std::string> message;  // none: no message file
  std::string stderr_text;
};

class StandIn : public ::testing::Test {
 protected:
  static constexpr const char* kCertPassword = "Correct-Horse-41";

  void SetUp() override { make_pkcs12(certificate(), kCertPassword, Contents::KeyAndCertificate); }

  fs::path certificate() const { return dir_ / "signer.p12"; }
  fs::path message_file() const { return dir_ / "message.txt"; }
  fs::path argument_file() const { return dir_ / "arguments.txt"; }

  // Writes the argument file as the module does (arguments, then the -msg-file pair) and runs.
  Answer ask(std::vector<std::string> arguments, const char* program = RENDOX_PATH) {
    arguments.push_back("-msg-file");
    arguments.push_back(message_file().string());
    return ask_raw(lines_of(arguments), program);
  }
  Answer ask_raw(const std::string& file_bytes, const char* program = RENDOX_PATH) {
    write_file(argument_file(), file_bytes);
    Exit exit = run({program, "-cfg", argument_file().string()}, dir_.path());
    return {exit.code, read_file(message_file()), exit.stderr_text};
  }

  std::vector<std::string> comsign(const std::string& sign, const std::string& cpdf) const {
    return {"-comsign", "alice", "Comsign-Secret-7", sign, cpdf, "-check-only"};
  }

  TempDir dir_;
};

void expect_ok(const Answer& answer) {
  EXPECT_EQ(answer.message, std::optional<std::string>("OK\n"));
  EXPECT_EQ(answer.exit_code, 0);
}

// An error answer: a message file that does not begin with "OK" and names the fault, exit 1,
// and no secret in anything the converter wrote.
void expect_error(const Answer& answer, const std::string& expected,
                  const std::vector<std::string>& secrets) {
  ASSERT_TRUE(answer.message) << "no message file";
  EXPECT_NE(answer.message->rfind("OK", 0), 0u) << *answer.message;
  EXPECT_NE(answer.message->find(expected), std::string::npos) << *answer.message;
  EXPECT_EQ(answer.exit_code, 1);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    EXPECT_EQ(answer.message->find(secret), std::string::npos) << *answer.message;
    EXPECT_EQ(answer.stderr_text.find(secret), std::string::npos) << answer.stderr_text;
  }
}

TEST_F(StandIn, CertificateCheck) {
  enum class File { Good, EmptyPassword, Utf8Password, Legacy, NoKey, Missing, Text, Directory };
  // Expected texts are this converter's own; one distinct text per kind of fault.
  struct Row {
    const char* name;
    File file;
    std::string password;
    const char* expected;  // null: "OK"
  };
  static const Row rows[] = {
      {"right password", File::Good, kCertPassword, nullptr},
      {"wrong password", File::Good, "Wrong-Battery-52", "wrong password for the certificate file"},
      {"password with a trailing blank", File::Good, std::string(kCertPassword) + " ",
       "wrong password"},
      {"empty password for an empty-password file", File::EmptyPassword, "", nullptr},
      {"empty password for a protected file", File::Good, "", "wrong password"},
      {"password beyond ASCII", File::Utf8Password, "p\xc3\xa4sswort-\xe2\x82\xac", nullptr},
      {"older encryption (RC2, 3DES)", File::Legacy, kCertPassword, nullptr},
      {"older encryption, wrong password", File::Legacy, "Wrong-Battery-52", "wrong password"},
      {"file without a private key", File::NoKey, kCertPassword, "holds no private key"},
      {"missing file", File::Missing, kCertPassword, "does not exist"},
      {"text file", File::Text, kCertPassword, "is not a PKCS#12 file"},
      {"directory", File::Directory, kCertPassword, "is not a PKCS#12 file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::path file = dir_ / "other.p12";
    std::error_code ignored;
    fs::remove_all(file, ignored);
    fs::remove(message_file(), ignored);
    switch (row.file) {
      case File::Good: file = certificate(); break;
      case File::EmptyPassword: make_pkcs12(file, "", Contents::KeyAndCertificate); break;
      case File::Utf8Password: make_pkcs12(file, row.password, Contents::KeyAndCertificate); break;
      case File::Legacy: make_pkcs12(file, kCertPassword, Contents::LegacyEncryption); break;
      case File::NoKey: make_pkcs12(file, kCertPassword, Contents::CertificateOnly); break;
      case File::Missing: break;
      case File::Text: write_file(file, "-----BEGIN NOTHING-----\nnot a certificate\n"); break;
      case File::Directory: fs::create_directory(file); break;
    }
    Answer answer = ask({"-cert", file.string(), "-cert-password", row.password, "-check-only"});
    if (row.expected) {
      expect_error(answer, row.expected, {row.password, kCertPassword});
      EXPECT_NE(answer.message->find(file.string()), std::string::npos) << "names the file";
    } else {
      expect_ok(answer);
    }
  }
}

TEST_F(StandIn, MessageFileIsOwnerOnly) {
  expect_ok(ask({"-cert", certificate().string(), "-cert-password", kCertPassword, "-check-only"}));
  struct stat info {};
  ASSERT_EQ(::stat(message_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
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
  expect_ok(ask(arguments, RENDOX_CLIENT_PATH));
}

TEST_F(StandIn, RequestFaults) {
  const std::string cert = certificate().string();
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* expected;
    std::string secret;
  };
  static const Row rows[] = {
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
  const fs::path first = dir_ / "first.txt";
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
    std::vector<std::string> argv;  // "{file}" stands for the argument file
    std::string file_bytes;
    const char* expected;
  };
  static const Row rows[] = {
      {"no -msg-file", {RENDOX_PATH, "-cfg", "{file}"}, "-check-only\n", "-msg-file"},
      {"-msg-file without its name", {RENDOX_PATH, "-cfg", "{file}"}, "-check-only\n-msg-file\n",
       "-msg-file"},
      {"missing argument file", {RENDOX_PATH, "-cfg", "/nonexistent/args.txt"}, "",
       "cannot open the argument file /nonexistent/args.txt"},
      {"no -cfg", {RENDOX_PATH, "{file}"}, "", "usage"},
      {"extra command-line word", {RENDOX_PATH, "-cfg", "{file}", "-check-only"}, "", "usage"},
      {"message file in a missing folder", {RENDOX_PATH, "-cfg", "{file}"},
       "-check-only\n-msg-file\n/nonexistent/msg.txt\n",
       "cannot create the message file /nonexistent/msg.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(argument_file(), row.file_bytes);
    std::vector<std::string> argv = row.argv;
    for (std::string& arg : argv)
      if (arg == "{file}") arg = argument_file().string();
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

class TestConverter : public ::testing::Test {
 protected:
  void TearDown() override { testconv::reset(); }

  fs::path message_file() const { return dir_ / "message.txt"; }
  fs::path argument_file() const { return dir_ / "arguments.txt"; }

  Exit start(const char* program = TEST_CONVERTER_PATH) {
    std::error_code ignored;
    fs::remove(message_file(), ignored);
    return run({program, "-cfg", argument_file().string()}, dir_.path());
  }

  TempDir dir_;
};

TEST_F(TestConverter, FollowsItsScriptLinePerStart) {
  testconv::set_script({"ok", "write  OK\\nsecond \\\\ line", "nothing", "sleep 5; write late",
                        "write first;ok ; exit 3"});
  write_file(argument_file(), lines_of({"-check-only", "-msg-file", message_file().string()}));
  struct Row {
    const char* name;
    const char* program;
    std::optional<std::string> message;
    int exit_code;
  };
  static const Row rows[] = {
      {"ok", TEST_CONVERTER_PATH, "OK\n", 0},
      {"write with escapes and a leading blank", TEST_CONVERTER_PATH, " OK\nsecond \\ line", 0},
      {"nothing", TEST_CONVERTER_PATH, std::nullopt, 0},
      {"sleep, then write (client name shares the count)", TEST_CONVERTER_CLIENT_PATH, "late", 0},
      {"later write replaces, then exit", TEST_CONVERTER_PATH, "OK\n", 3},
      {"last line repeats", TEST_CONVERTER_PATH, "OK\n", 3},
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
  const std::string first = (dir_ / "first.txt").string();
  // CRLF and LF line ends mixed; a lone CR, a backslash and an empty line kept as they are.
  write_file(argument_file(), "-msg-file\r\n" + first + "\n\n-password\nP\\w\rd\r\n-msg-file\n" +
                                  message_file().string() + "\n");
  start();
  fs::path missing = dir_ / "missing.txt";
  run({TEST_CONVERTER_PATH, "-cfg", missing.string()}, dir_.path());

  std::vector<testconv::Start> starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].argv,
            (std::vector<std::string>{TEST_CONVERTER_PATH, "-cfg", argument_file().string()}));
  EXPECT_EQ(starts[0].argument_lines,
            (std::vector<std::string>{"-msg-file", first, "", "-password", "P\\w\rd",
                                      "-msg-file", message_file().string()}));
  EXPECT_TRUE(starts[0].argument_file_error.empty());
  // The last -msg-file pair names the message file.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(read_file(message_file()), std::optional<std::string>("OK\n"));

  EXPECT_EQ(starts[1].argv,
            (std::vector<std::string>{TEST_CONVERTER_PATH, "-cfg", missing.string()}));
  EXPECT_TRUE(starts[1].argument_lines.empty());
  EXPECT_NE(starts[1].argument_file_error.find(missing.string()), std::string::npos);
}

TEST_F(TestConverter, SleeperStaysInTheConvertersProcessGroup) {
  testconv::set_script({"spawn-sleeper 120000; ok"});
  write_file(argument_file(), lines_of({"-msg-file", message_file().string()}));
  std::error_code ignored;
  fs::remove(message_file(), ignored);
  Exit exit = run({TEST_CONVERTER_PATH, "-cfg", argument_file().string()}, dir_.path(), true);
  EXPECT_EQ(exit.code, 0);
  std::vector<testconv::Start> starts = testconv::read_log();
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(starts[0].sleeper_pids.size(), 1u);
  pid_t sleeper = static_cast<pid_t>(starts[0].sleeper_pids[0]);
  // The converter led its own group; its sleeper outlives it there until the group is stopped.
  EXPECT_EQ(::getpgid(sleeper), exit.pid);
  EXPECT_EQ(::kill(-exit.pid, SIGKILL), 0);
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
