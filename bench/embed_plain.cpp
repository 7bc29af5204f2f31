// The yardstick of the image-embedding benchmarks: a plain streaming inliner as anyone would
// write it with the standard library. It reads UTF-8 HTML line by line and replaces each
// src="..." value that names a local image file (a relative system directory, a drive path or
// file:) by a base64 data URI; everything else is copied byte for byte.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(const std::string& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    const auto b2 = static_cast<unsigned char>(bytes[i + 2]);
    text += kAlphabet[b0 >> 2];
    text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    text += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    text += kAlphabet[b2 & 63];
  }
  if (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const bool two = i + 1 < bytes.size();
    const auto b1 = two ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    text += kAlphabet[b0 >> 2];
    text += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    text += two ? kAlphabet[(b1 & 15) << 2] : '=';
    text += '=';
  }
  return text;
}

bool IsLocal(std::string_view value) {
  return value.starts_with("../../system/") || value.starts_with("file:") ||
         (value.size() > 2 && value[1] == ':' && (value[2] == '/' || value[2] == '\\'));
}

const char* MimeType(std::string_view name) {
  const size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  if (extension == ".png") return "image/png";
  if (extension == ".gif") return "image/gif";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  return nullptr;
}

// The data URI of the named file, or false when it is no readable image.
bool DataUri(std::string_view value, std::string& uri) {
  if (!IsLocal(value)) return false;
  if (value.starts_with("file:")) value.remove_prefix(value.find_first_not_of("/\\", 5));
  const char* type = MimeType(value);
  if (type == nullptr) return false;
  std::ifstream in(std::string(value), std::ios::binary | std::ios::ate);
  if (!in) return false;
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  uri = std::string("data:") + type + ";base64," + Base64(bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_plain SOURCE TARGET\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  if (!in || !out) {
    std::fprintf(stderr, "embed_plain: cannot open the files\n");
    return 1;
  }
  constexpr std::string_view kAttribute = "src=\"";
  std::string line;
  std::string uri;
  while (std::getline(in, line)) {
    if (!in.eof()) line += '\n';
    size_t from = 0;
    for (size_t at = line.find(kAttribute); at != std::string::npos; at = line.find(kAttribute, from)) {
      const size_t value = at + kAttribute.size();
      const size_t quote = line.find('"', value);
      if (quote == std::string::npos) break;
      out.write(line.data() + from, static_cast<std::streamsize>(value - from));
      if (DataUri(std::string_view(line).substr(value, quote - value), uri)) {
        out.write(uri.data(), static_cast<std::streamsize>(uri.size()));
        uri = std::string();
      } else {
        out.write(line.data() + value, static_cast<std::streamsize>(quote - value));
      }
      from = quote;
    }
    out.write(line.data() + from, static_cast<std::streamsize>(line.size() - from));
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "embed_plain: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
