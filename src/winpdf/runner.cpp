// The converter runner: argument file, command line, one or two starts within the time limit,
// and the verdict of the message file.
#include <algorithm>

#include "hostapi/hostapi.h"
#include "platform/platform.h"
#include "qorvel.h"
#include "winpdf/internal.h"
#include "winpdf/winpdf.h"

namespace winpdf {

char16_t argumentFileName[kPath];

namespace {

constexpr uint32_t kTimeLimitMs = 600000;
uint32_t g_timeLimitMs = kTimeLimitMs;

constexpr char16_t kEmptyDesktop[] = u"";
constexpr char16_t kCounter[] = u"PDFTIME";
constexpr size_t kMessageRoom = 2047;
constexpr int32_t kMessageLine = 1024;

constexpr uint32_t kStartupInfoSize = 104;       // sizeof(STARTUPINFOW) on 64-bit Windows
constexpr uint32_t kStartForceOnFeedback = 0x40;  // STARTF_FORCEONFEEDBACK
constexpr uint32_t kTerminatedExitCode = 1;

double ElapsedSeconds() {
  sql_duration_end(kCounter);
  return sql_duration_get(kCounter) / 1000.0;
}

bool HoldsLineBreak(const char16_t* text) {
  for (; *text != u'\0'; ++text) {
    if (*text == u'\n' || *text == u'\r') return true;
  }
  return false;
}

// One line per argument, then the message file's pair; false at the first write that fails.
bool WriteArguments(IsamFile* file, HostStringVector arguments, uint64_t count) {
  for (uint64_t index = 0; index < count; ++index) {
    if (IsamFprintf(file, u"%s\n", CPStrVecDataAt(arguments, index)) < 0) return false;
  }
  return UnicodeFputs(u"-msg-file\n", file) >= 0 && IsamFprintf(file, u"%s\n", messageFileName) >= 0;
}

}  // namespace
}  // namespace winpdf

using namespace winpdf;

void PDFSetConverterTimeLimitForTesting(uint32_t milliseconds) { g_timeLimitMs = milliseconds; }

const char16_t* PDFArgumentFileName() { return argumentFileName; }

int32_t PDFExecuteRendox(HostStringVector arguments) {
  HostString commandLine = CPStringCreate();
  if (commandLine == nullptr) return 0;

  platform::StartupInfo startupInfo;
  startupInfo.cb = kStartupInfoSize;
  startupInfo.flags = kStartForceOnFeedback;

  const char16_t* argumentFile = PDFWriteArgumentFile(arguments);
  if (argumentFile == nullptr) {
    CPStringDelete(commandLine);
    return 0;
  }
  CPStringPrintf(commandLine, u"\"%s\" -cfg \"%s\"", converterPath, argumentFile);
  platform::delete_file(messageFileName);

  int32_t timedOut = 0;
  int32_t result = 1;
  const int32_t first = WinExecWait(CPStringGet(commandLine), startupInfo, &timedOut);
  if (first == 0 && timedOut != 1) {
    // Not created, or no "OK": once more with the empty desktop name, the message file kept.
    startupInfo.desktop = kEmptyDesktop;
    result = WinExecWait(CPStringGet(commandLine), startupInfo, &timedOut);
    if (result == 0) {
      Journal(hostapi::kFailure, u"PDFExecuteRendox", u"Rendox failed. command: %s", CPStringGet(commandLine));
    }
  }
  CPStringDelete(commandLine);
  platform::delete_file(argumentFile);
  return result;
}

int32_t WinExecWait(const char16_t* commandLine, const platform::StartupInfo& startupInfo, int32_t* timedOut) {
  constexpr char16_t kFunction[] = u"WinExecWait";
  sql_duration_toggle(kCounter, 1);
  sql_duration_reset(kCounter);
  sql_duration_start(kCounter);

  platform::ProcessInfo process;
  if (!platform::create_process(commandLine, startupInfo, &process)) {
    Journal(hostapi::kFailure, kFunction, u"Pdf convertion failed");
    return 0;
  }
  platform::close_handle(process.thread);
  platform::wait_process(process.process, g_timeLimitMs);

  uint32_t exitCode = 0;
  if (platform::process_exit_code(process.process, &exitCode) && exitCode == platform::kStillActive) {
    *timedOut = 1;
    platform::terminate_process(process.process, kTerminatedExitCode);
    platform::close_handle(process.process);
    Journal(hostapi::kProgress, kFunction, u"Pdf convertion terminated after %.3f seconds", ElapsedSeconds());
    return 0;
  }
  // Whatever code the converter ended with, its message file alone decides.
  platform::close_handle(process.process);
  Journal(hostapi::kProgress, kFunction, u"Pdf convertion took %.3f seconds", ElapsedSeconds());
  return PDFReadMessageFile();
}

const char16_t* PDFWriteArgumentFile(HostStringVector arguments) {
  constexpr char16_t kWriteFunction[] = u"PDFWriteArgumentFile";
  // One argument per line and no escaping: a line break inside an argument would smuggle in
  // arguments of its own, so such a list is refused (the argument is not shown: it may be a
  // password).
  const uint64_t count = CPStrVecSize(arguments);
  for (uint64_t index = 0; index < count; ++index) {
    if (HoldsLineBreak(CPStrVecDataAt(arguments, index))) {
      Journal(hostapi::kFailure, kWriteFunction, u"argument %d holds a line break",
              static_cast<int32_t>(index));
      return nullptr;
    }
  }
  // Named at the load's first run; left empty, for a later run to try again, when the host gives
  // no name.
  if (argumentFileName[0] == u'\0' && !hostapi::TemporaryName(argumentFileName)) {
    char16_t error[hostapi::kErrorChars];
    Journal(hostapi::kFailure, kWriteFunction, u"no temporary name for the argument file. Error: %s",
            hostapi::LastError(error));
    return nullptr;
  }
  // The file may carry a password, which the converter's protocol needs; the host creates it
  // readable by its owner only, and the run deletes it after the last start.
  IsamFile* file = IsamFopen(argumentFileName, u"wu");
  if (file == nullptr) return nullptr;
  // The reason is taken at the first failure, before the close or the deletion can replace it.
  char16_t error[hostapi::kErrorChars];
  const char16_t* reason = WriteArguments(file, arguments, count) ? nullptr : hostapi::LastError(error);
  // On a full disk the close, which writes what is still buffered, may be the first to fail.
  if (UnicodeFclose(file) != 0 && reason == nullptr) reason = hostapi::LastError(error);
  if (reason != nullptr) {
    // A partial list must not reach the converter, nor stay on disk with a password in it.
    Journal(hostapi::kFailure, kWriteFunction, u"can't write the argument file %s. Error: %s",
            argumentFileName, reason);
    platform::delete_file(argumentFileName);
    return nullptr;
  }
  return argumentFileName;
}

int32_t PDFReadMessageFile() {
  char16_t text[kMessageRoom + 1] = {};
  size_t used = 0;
  if (IsamFile* file = IsamFopen(messageFileName, u"r")) {
    char16_t line[kMessageLine];
    while (used < kMessageRoom && UnicodeFgets(line, kMessageLine, file) != nullptr) {
      const size_t length = hostapi::TextLength(line);
      // A line that begins with a NUL adds nothing to the text, so reading on could never fill
      // it: an endless source of NULs (a device) would hold the host here for good.
      if (length == 0) break;
      const size_t take = std::min(length, kMessageRoom - used);
      std::copy_n(line, take, text + used);
      used += take;
    }
    text[used] = u'\0';
    UnicodeFclose(file);
  }
  if (text[0] == u'O' && text[1] == u'K') return 1;
  JournalBare(hostapi::kFailure, u"Can't convert file to PDF.\nError:%s", text);
  return 0;
}

void PDFAddServerArgs(HostStringVector arguments) {
  if (serverUrl == nullptr) return;
  CPStrVecAdd(arguments, u"-server-url");
  CPStrVecAdd(arguments, serverUrl);
  if (serverPort != nullptr) {
    CPStrVecAdd(arguments, u"-server-port");
    CPStrVecAdd(arguments, serverPort);
  }
}
