// One HTML line through EmbedImagesInLine. The first byte's low bits pick the host's server
// directories (NETFILESAUTH on, SYSTEMMAIL and SYSTEMIMAGES), so the in-place prefix replacement
// runs with short, long and overlapping prefixes. The rest, up to the first NUL, is the line: one
// character per byte, or with the first byte's top bit set UTF-16LE units of any value (one byte
// per character lets 4096 input bytes fill the whole line buffer). A few small images under the
// scratch directory let some references really embed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datauri/datauri.h"
#include "fuzz_support.h"
#include "hostemu.h"
#include "tovrin.h"

namespace {

struct ServerDirectories {
  bool files_auth;
  std::u16string mail;
  std::u16string images;
};

// NetServerValue hands out at most 1023 characters: the last row's 1024 are never given.
const ServerDirectories& DirectoriesFor(uint8_t selector) {
  static const ServerDirectories rows[] = {
      {false, u"", u""},
      {true, u"C:\\srv\\mail", u"C:\\srv\\images"},
      {true, u"m", u"i"},  // one character grows into a whole relative directory
      {true, u"/", u"\\"},
      {true, u"X:/" + std::u16string(1020, u'a'), u"Y:/" + std::u16string(1020, u'b')},
      {true, u"../../system/mail", u"../../system/images"},  // replaced by itself
      {true, u"\\\\host\\share", u"\\\\host\\share\\images"},  // the mail prefix also starts the images one
      {true, std::u16string(1024, u'm'), std::u16string(1024, u'i')},
  };
  return rows[selector % (sizeof rows / sizeof rows[0])];
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_html_line: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::MakePathArgumentsAbsolute(argc, argv);
  hostemu::reset();
  // Relative references climb two levels from the working directory to system/.
  const std::filesystem::path& scratch = fuzz::ScratchDirectory();
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  fuzz::WriteFile(scratch / "system/images/a.png", png);
  fuzz::WriteFile(scratch / "system/images/sp ace.jpg", std::string(300, '\xff'));
  fuzz::WriteFile(scratch / "system/images/\xc3\xa9.gif", "GIF89a");
  fuzz::WriteFile(scratch / "system/mail/m.jpeg", std::string(1, '\0'));
  fuzz::WriteFile(scratch / "store/s.png", png);
  std::filesystem::create_directories(scratch / "work/dir");
  hostemu::set_attachment_store((scratch / "store").string());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Entered at the first input, not before: in fork mode the parent runs no input and starts
  // the workers by its own, possibly relative, program name.
  static const bool entered = chdir((fuzz::ScratchDirectory() / "work/dir").c_str()) == 0;
  if (!entered) Fail("cannot enter the scratch directory");
  if (size == 0) return 0;
  const ServerDirectories& directories = DirectoriesFor(data[0]);
  hostemu::set_sysconst(u"NETFILESAUTH", directories.files_auth ? 1 : 0);
  hostemu::set_server_value(u"SYSTEMMAIL", directories.mail);
  hostemu::set_server_value(u"SYSTEMIMAGES", directories.images);

  std::u16string text = fuzz::UpToNul((data[0] & 0x80) != 0 ? fuzz::Utf16Units(data + 1, size - 1)
                                                              : fuzz::Latin1Units(data + 1, size - 1));
  if (text.size() > kHtmlLineChars - 1) text.resize(kHtmlLineChars - 1);
  // Exactly the buffer the reader hands over, so ASan sees any write past it.
  auto* line = new char16_t[kHtmlLineChars];
  text.copy(line, text.size());
  line[text.size()] = u'\0';

  HostString out = CPStringCreate();
  if (out == nullptr) Fail("no output string");
  EmbedImagesInLine(line, out);

  if (CPStringFindChr(out, u'\0', 0) != CPStringNPos()) Fail("the output holds a NUL");
  // Without a src= attribute nothing is rewritten: the output is the line.
  bool has_attribute = false;
  for (size_t i = 0; i + 4 <= text.size() && !has_attribute; ++i) {
    has_attribute = (text[i] | 0x20) == u's' && (text[i + 1] | 0x20) == u'r' && (text[i + 2] | 0x20) == u'c' &&
                    text[i + 3] == u'=';
  }
  if (!has_attribute && text != CPStringGet(out)) Fail("a line without src= was changed");

  CPStringDelete(out);
  delete[] line;
  // The journal keeps every failed read; a long run must not grow it without end.
  hostemu::clear_journal();
  return 0;
}
