// HtmlEmbedImages on the stand-in host, as the conversion calls it: SOURCE is embedded into
// TARGET. Exit status 0 when it gave 1.
#include <cstdio>
#include <string>

#include "base64/base64.h"
#include "datauri/datauri.h"
#include "hostemu.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_ours SOURCE TARGET\n");
    return 2;
  }
  hostemu::reset();
  const std::string source = argv[1];
  const std::string target = argv[2];
  const int32_t result = HtmlEmbedImages(Utf8ToWide(source.data(), source.size()).c_str(),
                                         Utf8ToWide(target.data(), target.size()).c_str());
  if (result != 1) std::fprintf(stderr, "embed_ours: HtmlEmbedImages gave %d\n", result);
  return result == 1 ? 0 : 1;
}
