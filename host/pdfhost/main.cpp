// pdfhost: a small command-line host. It sets up the stand-in host, loads the module as the
// ERP host does, calls MyDllMain, prints the journal, every statement that failed and the
// user's line-2 REPORTER, and exits 0 when the readiness check passed, 1 when it did not or a
// statement failed, 2 on a usage or load error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "hostemu.h"
#include "internal.h"
#include "module_loader.h"

namespace {

constexpr char kUsage[] =
    "usage: pdfhost [options]\n"
    "Runs the module's signing readiness check for one user on the stand-in host.\n"
    "\n"
    "  --database FILE        SQLite database holding COMPCERT (default: an empty in-memory one)\n"
    "  --user N               the user number that SQL.USER gives (default 1)\n"
    "  --env NAME=VALUE       a host environment value, for example RENDOXSERVERURL (repeatable)\n"
    "  --unset-env NAME       remove a host environment value taken from the process (repeatable)\n"
    "  --config N=VALUE       a host configuration integer, for example 218=0 (repeatable)\n"
    "  --attachments DIR      the attachment store's directory\n"
    "  --journal FILE         also append the journal to FILE\n"
    "  --cipher-key-file FILE a file holding the password cipher's key, 64 hexadecimal digits\n"
    "                         (default: the environment value HOSTEMU_CIPHER_KEY)\n"
    "  --text TEXT            the first text handed to the module (default \"pdfhost\")\n"
    "  --calls N              how many calls of MyDllMain in one load (default 1)\n"
    "  --level N              the host's call level (default 1)\n"
    "  --module PATH          the module (default: the module beside pdfhost)\n"
    "  --help                 this text\n"
    "\n"
    "Every statement that failed is printed; a run with one does not pass. A check that passes\n"
    "because the user has no line-2 row (nothing to check, no converter run) says so.\n"
    "\n"
    "Exit status: 0 the check passed, 1 it did not or a statement failed, 2 usage or load error.\n";

struct Options {
  std::string database;
  int64_t user = 1;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unsetEnv;
  std::vector<std::pair<int32_t, int64_t>> config;
  std::string attachments;
  std::string journal;
  std::string cipherKeyFile;
  std::string text = "pdfhost";
  int calls = 1;
  int64_t level = 1;
  std::string module;
};

[[noreturn]] void UsageError(const std::string& message) {
  std::cerr << "pdfhost: " << message << "\n" << kUsage;
  std::exit(2);
}

int64_t ParseInteger(const std::string& text, const std::string& option) {
  try {
    size_t used = 0;
    const long long value = std::stoll(text, &used, 0);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  UsageError(option + " takes a whole number, not '" + text + "'");
}

std::pair<std::string, std::string> SplitPair(const std::string& text, const std::string& option) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) UsageError(option + " takes NAME=VALUE, not '" + text + "'");
  return {text.substr(0, equals), text.substr(equals + 1)};
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    static const char* const kTakesValue[] = {"--database", "--user",  "--env",            "--unset-env", "--config",
                                              "--attachments", "--journal", "--cipher-key-file", "--text",
                                              "--calls",    "--level", "--module"};
    if (std::find(std::begin(kTakesValue), std::end(kTakesValue), option) == std::end(kTakesValue)) {
      UsageError("unknown option '" + option + "'");
    }
    if (i + 1 >= argc) UsageError(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--database") options.database = value;
    else if (option == "--user") options.user = ParseInteger(value, option);
    else if (option == "--env") options.env.push_back(SplitPair(value, option));
    else if (option == "--unset-env") options.unsetEnv.push_back(value);
    else if (option == "--config") {
      const auto [number, setting] = SplitPair(value, option);
      options.config.emplace_back(static_cast<int32_t>(ParseInteger(number, option)), ParseInteger(setting, option));
    } else if (option == "--attachments") options.attachments = value;
    else if (option == "--journal") options.journal = value;
    else if (option == "--cipher-key-file") options.cipherKeyFile = value;
    else if (option == "--text") options.text = value;
    else if (option == "--calls") {
      options.calls = static_cast<int>(ParseInteger(value, option));
      if (options.calls < 1) UsageError("--calls takes 1 or more");
    } else if (option == "--level") options.level = ParseInteger(value, option);
    else options.module = value;
  }
  return options;
}

std::string Utf8(const std::u16string& text) { return hostemu::detail::to_utf8(text); }
std::u16string Wide(const std::string& text) { return hostemu::detail::from_utf8(text); }

void PrintJournal() {
  for (const hostemu::JournalRecord& entry : hostemu::journal()) {
    std::string where;
    if (entry.unit) where = Utf8(*entry.unit);
    if (entry.function) where += (where.empty() ? "" : "/") + Utf8(*entry.function);
    std::cout << "journal [" << entry.level << "] " << (where.empty() ? "-" : where) << ": " << Utf8(entry.text) << "\n";
  }
}

constexpr char16_t kReporterUpdate[] = u"#line 28 brevasol";  // the module's marks
constexpr char16_t kConfigurationSelect[] = u"#line 92 winpdf";

bool Marked(const hostemu::StatementRecord& statement, const char16_t* mark) {
  return statement.text.rfind(mark, 0) == 0;
}

struct Outcome {
  bool reporter_set = false;    // the module ran its REPORTER update in this call
  bool failed = false;          // a statement failed or was refused
  bool row_found = true;        // false when the line-2 SELECT found no row
};

// What the statements of one call show; every failed one is printed.
Outcome Inspect() {
  Outcome outcome;
  for (const hostemu::StatementRecord& statement : hostemu::statements()) {
    if (!statement.error.empty() || statement.result < 0) {
      outcome.failed = true;
      const std::string text = Utf8(statement.text);
      std::cout << "statement failed (result " << statement.result << "): " << text.substr(0, text.find('\n'))
                << ": " << (statement.error.empty() ? "no reason given" : Utf8(statement.error)) << "\n";
      continue;
    }
    if (Marked(statement, kReporterUpdate)) outcome.reporter_set = true;
    if (Marked(statement, kConfigurationSelect) && statement.result == 0) outcome.row_found = false;
  }
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);

  hostemu::reset();
  std::string error;
  if (!hostemu::open_database(options.database.empty() ? ":memory:" : options.database, &error)) {
    std::cerr << "pdfhost: cannot open the database '" << options.database << "': " << error << "\n";
    return 2;
  }
  hostemu::set_user(options.user);
  for (const auto& [name, value] : options.env) hostemu::set_env(Wide(name), Wide(value));
  for (const auto& name : options.unsetEnv) hostemu::unset_env(Wide(name));
  for (const auto& [number, value] : options.config) hostemu::set_config_int(number, value);
  if (!options.attachments.empty()) hostemu::set_attachment_store(options.attachments);
  if (!options.journal.empty()) hostemu::set_journal_file(options.journal);
  if (!options.cipherKeyFile.empty()) {
    std::ifstream in(options.cipherKeyFile);
    std::string key;
    if (!(in >> key) || !hostemu::set_cipher_key(key)) {
      std::cerr << "pdfhost: " << options.cipherKeyFile << " does not hold a key of 64 hexadecimal digits\n";
      return 2;
    }
  }
  hostemu::set_message_box_handler([](const hostemu::MessageBoxRecord& box) {
    std::cout << "message box \"" << Utf8(box.title) << "\" (type " << box.type << "): " << Utf8(box.text) << "\n";
    if (pdfhost::StandardInputIsTerminal()) {
      std::cout << "press Enter to go on" << std::flush;
      std::string line;
      std::getline(std::cin, line);
    }
  });

  const std::string modulePath = options.module.empty() ? pdfhost::ModuleBesideHost() : options.module;
  pdfhost::Module module;
  std::string loadError;
  if (!module.Load(modulePath, &loadError)) {
    std::cerr << "pdfhost: cannot load the module " << modulePath << ": " << loadError << "\n";
    return 2;
  }
  using Entry = int64_t (*)(int32_t, void*, const char16_t**, int64_t);
  auto entry = reinterpret_cast<Entry>(module.Find("MyDllMain", &loadError));
  if (entry == nullptr) {
    std::cerr << "pdfhost: the module has no MyDllMain: " << loadError << "\n";
    return 2;
  }

  const std::u16string first = Wide(options.text);
  const char16_t* texts[] = {first.c_str(), nullptr};
  Outcome outcome;
  bool failed = false;  // in any call
  for (int call = 1; call <= options.calls; ++call) {
    hostemu::clear_journal();
    hostemu::clear_statements();
    const int64_t result = entry(1, nullptr, texts, options.level);
    std::cout << "call " << call << " of MyDllMain gave " << result << "\n";
    PrintJournal();
    outcome = Inspect();
    failed = failed || outcome.failed;
  }
  if (!module.Unload(&loadError)) {
    std::cerr << "pdfhost: cannot unload the module: " << loadError << "\n";
    return 2;
  }

  const auto row = hostemu::read_compcert(options.user, 2, -1, &error);
  std::cout << "REPORTER of user " << options.user << ", line 2: ";
  if (!error.empty()) std::cout << "cannot be read: " << error << "\n";
  else if (!row) std::cout << "no row\n";
  else if (!row->reporter) std::cout << "not set\n";
  else std::cout << *row->reporter << "\n";
  const bool passed = outcome.reporter_set && !failed;
  std::cout << "readiness check: ";
  if (failed) std::cout << "not passed: a statement failed\n";
  else if (!passed) std::cout << "not passed\n";
  else if (!outcome.row_found)
    std::cout << "passed without a check: user " << options.user
              << " has no line-2 row in COMPCERT, so no sign type and no converter run\n";
  else std::cout << "passed\n";
  return passed ? 0 : 1;
}
