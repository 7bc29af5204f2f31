/*
 * Turns the argument lines into a Request and, for a check, picks the signing method to examine.
 * parse_arguments first settles the message file from the closing pair, then walks the remaining
 * lines word by word, using the table for operand counts and apply for storing values.
 * check_configuration works on the finished Request and hands over to the certificate or the
 * COMSIGN check.
 */
#include "request.h"

#include <string_view>

#include "checks.h"

namespace rendox {

namespace {

constexpr std::string_view kMessageFileWord = "-msg-file";
// Shown in error texts only; a word added to kWords must be added here and in apply as well.
constexpr std::string_view kVocabulary =
    "-msg-file, -server-url, -server-port, -in, -out, -cert, -cert-password, -comsign, "
    "-check-only, -embed-fonts, -password";

struct Word {
  std::string_view text;
  // The number of lines after the word that belong to it; the parser skips them without looking
  // for words in them.
  size_t operands;
};

constexpr Word kWords[] = {
    {"-msg-file", 1},   {"-server-url", 1},    {"-server-port", 1},
    {"-in", 1},         {"-out", 1},           {"-cert", 1},
    {"-cert-password", 1}, {"-comsign", 4},    {"-check-only", 0},
    {"-embed-fonts", 0}, {"-password", 1},
};

// The match is exact, including letter case. The pointer refers to the static table, so it stays
// valid.
const Word* find_word(std::string_view text) {
  for (const Word& word : kWords)
    if (word.text == text) return &word;
  return nullptr;
}

// `operands` must point at as many lines as kWords lists for the word; the caller checks that
// first. An empty line is stored as a present but empty value, which differs from a word that was
// not given.
void apply(Request* request, std::string_view word, const std::string* operands) {
  // An earlier -msg-file pair (a conversion repeats it) yields to the closing one.
  if (word == "-msg-file") return;
  if (word == "-server-url") request->server_url = operands[0];
  else if (word == "-server-port") request->server_port = operands[0];
  else if (word == "-in") request->input = operands[0];
  else if (word == "-out") request->output = operands[0];
  else if (word == "-cert") request->certificate = operands[0];
  else if (word == "-cert-password") request->certificate_password = operands[0];
  else if (word == "-comsign")
    request->comsign = ComsignValues{operands[0], operands[1], operands[2], operands[3]};
  else if (word == "-check-only") request->check_only = true;
  else if (word == "-embed-fonts") request->embed_fonts = true;
  else if (word == "-password") request->pdf_password = operands[0];
}

std::string values(size_t n) { return n == 1 ? "1 value" : std::to_string(n) + " values"; }

}  // namespace

ParseResult parse_arguments(const std::vector<std::string>& lines) {
  ParseResult result;
  size_t count = lines.size();
  // The pair is taken off before the walk, so a later error still returns with message_file set
  // and the answer can be delivered there.
  if (count >= 2 && lines[count - 2] == kMessageFileWord) {
    result.request.message_file = lines[count - 1];
    count -= 2;
  } else {
    // Not the module's form; still answer in a message file if one is named anywhere.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i] == kMessageFileWord) result.request.message_file = lines[i + 1];
    result.error =
        "Error: the argument file does not end with -msg-file and the message file's name";
    return result;
  }

  for (size_t i = 0; i < count;) {
    const Word* word = find_word(lines[i]);
    if (!word) {
      result.error = "Error: line " + std::to_string(i + 1) + " of the argument file is " +
                     (lines[i].empty() ? "empty" : "not an argument word") +
                     " (known words: " + std::string(kVocabulary) + ")";
      return result;
    }
    // Counts only lines before the closing pair, so no word can swallow it. With "-cert",
    // "-msg-file", "out.txt", count is 1 and available is 0, and -cert is refused for lack of its
    // value.
    size_t available = count - i - 1;
    if (available < word->operands) {
      result.error = "Error: " + std::string(word->text) + " needs " + values(word->operands) +
                     ", the argument file has " + std::to_string(available) + " after it";
      return result;
    }
    // Taking this address is valid even for a word without operands in last place, because the
    // closing pair still follows it in `lines`.
    apply(&result.request, word->text, &lines[i + 1]);
    i += 1 + word->operands;
  }
  return result;
}

std::string check_configuration(const Request& request) {
  if (request.certificate && request.comsign)
    return "Error: both -cert and -comsign given; a check takes one signing method";
  // Presence is tested, not content: an empty password line passes and is tried on the file as an
  // empty password.
  if (request.certificate) {
    if (!request.certificate_password)
      return "Error: -cert without -cert-password; the certificate cannot be opened without "
             "its password";
    return check_certificate(*request.certificate, *request.certificate_password);
  }
  if (request.comsign) {
    if (request.certificate_password) return "Error: -cert-password without -cert";
    return check_comsign(*request.comsign);
  }
  return "Error: nothing to check; a check needs -cert with -cert-password, or -comsign";
}

}  // namespace rendox
