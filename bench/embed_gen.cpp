// Makes the inputs of the image-embedding benchmarks in a directory of its own:
//   images  2000 lines, each with one distinct 277,500-byte image (about 740 MB of output)
//   lines   4000 lines of 4000 characters, each with 235 src= values that name no local file;
//           with a line length in characters, the same 16 million characters and the same density
//           of src= values in lines of that length (up to 4095, one line buffer)
//   big     one line with one image of 100 MiB
// The HTML is <dir>/source.html, the images are under <dir>/system/images/, and the programs run
// in <dir>/work/html, from where "../../system/images/..." reaches them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// A PNG signature, then bytes that do not compress: every byte value reaches the encoder.
std::string ImageBytes(size_t size, uint64_t seed) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(size);
  std::mt19937_64 random(seed);
  for (size_t i = 8; i < size; ++i) bytes[i] = static_cast<char>(random());
  return bytes;
}

std::string Images(const fs::path& directory) {
  constexpr int kImages = 2000;
  constexpr size_t kImageBytes = 277500;  // 370,000 characters of base64 each
  std::string html = "<html><body>\n";
  for (int i = 0; i < kImages; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "img%04d.png", i);
    WriteFile(directory / "system/images" / name, ImageBytes(kImageBytes, static_cast<uint64_t>(i)));
    html += "<p>Bild " + std::to_string(i) + " \xc3\xa9t\xc3\xa9</p><img src=\"../../system/images/" + name +
            "\" alt=\"" + std::to_string(i) + "\">\n";
  }
  return html + "</body></html>\n";
}

std::string Lines(size_t line_chars) {
  constexpr size_t kTotalChars = 4000 * 4000;
  const size_t lines = kTotalChars / line_chars;
  const size_t attributes = (235 * line_chars + 2000) / 4000;
  std::string html;
  for (size_t line = 0; line < lines; ++line) {
    std::string text = "<p>caf\xc3\xa9";  // one two-byte character: 7 characters
    size_t chars = 7;
    for (size_t i = 0; i < attributes; ++i) {
      const std::string attribute = "<i src=\"w" + std::to_string(i % 10) + ".png\">";
      text += attribute;
      chars += attribute.size();
    }
    text.append(line_chars - 1 - chars, 'x');  // the line end is the last character
    html += text + "\n";
  }
  return html;
}

std::string Big(const fs::path& directory) {
  WriteFile(directory / "system/images/big.png", ImageBytes(size_t{100} << 20, 100));
  return "<html><body><img src=\"../../system/images/big.png\"></body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view which = argc >= 3 ? argv[1] : "";
  const size_t line_chars = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 4000;
  if ((which != "images" && which != "lines" && which != "big") || argc > 4 || (argc == 4 && which != "lines") ||
      line_chars < 100 || line_chars > 4095) {
    std::fprintf(stderr, "usage: embed_gen images|lines|big DIRECTORY, or embed_gen lines DIRECTORY LINE_CHARS\n");
    return 2;
  }
  const fs::path directory = argv[2];
  fs::create_directories(directory / "system/images");
  fs::create_directories(directory / "work/html");
  const std::string html = which == "images" ? Images(directory) : which == "lines" ? Lines(line_chars) : Big(directory);
  WriteFile(directory / "source.html", html);
  return 0;
}
