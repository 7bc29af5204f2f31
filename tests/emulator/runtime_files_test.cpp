// Temporary names and the host's wide files, on real files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "hostemu.h"
#include "internal.h"
#include "qorvel.h"
#include "test_system.h"

namespace fs = std::filesystem;
using hostemu::detail::from_utf8;
using hostemu::detail::to_utf8;

namespace {

// Each test starts from a reset host and an empty directory of its own. The helpers write raw
// bytes with the standard library and read them back through the host's functions, or the other
// way round, so that neither side is checked against itself.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    hostemu::reset();
    // The process id and the test name keep test processes that run at the same time apart. An id
    // can come round again, so whatever an earlier run left under the name is removed first.
    dir_ = fs::path(::testing::TempDir()) /
           ("hostemu-files-" + std::to_string(testing_host::CurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::u16string path(const std::string& name) const { return from_utf8((dir_ / name).string()); }

  void write_bytes(const std::string& name, const std::string& bytes) const {
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the caller opens it. Binary mode keeps Windows from turning \n into \r\n.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  std::string read_bytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Reads until UnicodeFgets gives null and returns the pieces in order. The capacity counts
  // UTF-16 units with the closing NUL, so 4 leaves room for three units of text. A file that does
  // not open fails the test and gives no lines.
  static std::vector<std::u16string> read_lines(const std::u16string& file_path, int32_t capacity) {
    std::vector<std::u16string> lines;
    IsamFile* file = IsamFopen(file_path.c_str(), u"r");
    EXPECT_NE(file, nullptr) << to_utf8(sql_lasterror_details_ref());
    if (!file) return lines;
    // One unit more than the capacity passed on: the last # is a guard that a write past the end
    // would change.
    std::vector<char16_t> buffer(static_cast<std::size_t>(capacity) + 1, u'#');
    while (char16_t* line = UnicodeFgets(buffer.data(), capacity, file)) {
      EXPECT_EQ(line, buffer.data());
      EXPECT_EQ(buffer[static_cast<std::size_t>(capacity)], u'#');  // never past the capacity
      lines.emplace_back(line);
      // Ends the loop, and so the test, if the reader should never report the end of the file.
      if (lines.size() > 10000) break;
    }
    UnicodeFclose(file);
    return lines;
  }

  fs::path dir_;
};

// The check is an EXPECT because an ASSERT returns without a value and cannot stand in a function
// that returns one.
std::u16string next_temp_name() {
  char16_t buffer[1024];
  EXPECT_EQ(sql_tmpfile(buffer), 1);
  return std::u16string(buffer);
}

TEST_F(Files, TemporaryNamesAreFreshAndPrivate) {
  const std::string directory = hostemu::temp_directory();
  ASSERT_FALSE(directory.empty());

  std::set<std::u16string> names;
  for (int i = 0; i < 200; ++i) {
    const std::u16string name = next_temp_name();
    EXPECT_EQ(fs::path(to_utf8(name)).parent_path(), fs::path(directory));
    EXPECT_FALSE(fs::exists(to_utf8(name)));  // a name, not a file
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 200u);

  hostemu::reset();  // a reset hands out no name twice either
  EXPECT_EQ(names.count(next_temp_name()), 0u);
  EXPECT_EQ(hostemu::temp_directory(), directory);
}

// The names handed out decide what goes, not the content of the directory: each name itself and
// each name followed by a dot and more.
TEST_F(Files, RemovingTakesHandedOutNamesAndTheirExtensions) {
  const std::string plain = to_utf8(next_temp_name());
  const std::string extended = to_utf8(next_temp_name());
  // Handed out but never written, so it must add nothing to the count of removed entries.
  const std::string never_used = to_utf8(next_temp_name());
  // Lies in the same directory under a name that was not handed out. It would vanish if removal
  // simply emptied the directory.
  const fs::path stranger = fs::path(hostemu::temp_directory()) / "not-ours.txt";
  for (const std::string& file : {plain, extended + ".pdf", extended + ".x.y", extended}) {
    std::ofstream(file) << "data";
  }
  std::ofstream(stranger) << "data";
  fs::create_directory(plain + ".d");
  std::ofstream(plain + ".d/inner") << "data";

  hostemu::clear_call_log();
  // Five entries: plain, the two extended names with a suffix, extended itself and the folder
  // plain.d. The folder counts once and goes with the file inside it.
  EXPECT_EQ(sql_remove_tmpfiles(), 5);
  for (const std::string& file : {plain, extended + ".pdf", extended + ".x.y", extended, plain + ".d"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_FALSE(fs::exists(never_used));
  EXPECT_TRUE(fs::exists(stranger));
  ASSERT_EQ(hostemu::call_log().size(), 1u);
  EXPECT_EQ(hostemu::call_log()[0].name, "sql_remove_tmpfiles");

  // A name stays known: a file written under it again goes at the next removal, and at reset.
  std::ofstream(plain + ".txt") << "again";
  hostemu::reset();
  EXPECT_FALSE(fs::exists(plain + ".txt"));
  EXPECT_TRUE(hostemu::call_log().empty());  // reset is not a call of the module
  // The removals pass this file over, so the test deletes it itself. The directory outlives a
  // reset and serves the later tests too.
  fs::remove(stranger);
}

TEST(TemporaryDirectory, GoesWhenTheProcessEnds) {
  // The child is a fresh run of this test binary, so it makes a private directory of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test body again from the top. It finds the variable set by the parent and
  // so uses the parent's note path; a path built from its own process id would be one the parent
  // never reads.
  const char* given = std::getenv("HOSTEMU_EXIT_NOTE");
  const std::string note =
      given ? given
            : (fs::path(::testing::TempDir()) /
               ("hostemu-exit-note-" + std::to_string(testing_host::CurrentProcessId())))
                  .string();
  ASSERT_TRUE(testing_host::SetEnvironment("HOSTEMU_EXIT_NOTE", note));
  // std::exit runs exit handlers and static destructors, which _exit or abort would skip. The .pdf
  // file is still there at that point, so the directory has to go with its content. The note lies
  // outside it and survives to tell the parent its name.
  EXPECT_EXIT(
      {
        std::ofstream(note) << hostemu::temp_directory();
        std::ofstream(to_utf8(next_temp_name()) + ".pdf") << "data";
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  testing_host::UnsetEnvironment("HOSTEMU_EXIT_NOTE");
  std::string child_directory;
  std::getline(std::ifstream(note), child_directory);
  fs::remove(note);
  ASSERT_FALSE(child_directory.empty());
  // The child must have had its own directory; otherwise the next check would say nothing about
  // what its exit removed.
  EXPECT_NE(child_directory, hostemu::temp_directory());
  EXPECT_FALSE(fs::exists(child_directory));
}

TEST_F(Files, ReadingDecodesEveryEncodingLineByLine) {
  struct Row {
    const char* name;
    std::string bytes;
    // In UTF-16 units with the NUL. With 3 there is room for two units: after "a" one is left, the
    // surrogate pair needs two, so it moves whole to the next read.
    int32_t capacity;
    std::vector<std::u16string> lines;
  };
  // The UTF-16 rows pass a byte count because their text holds zero bytes, at which a plain
  // literal would end. In the little-endian row the bytes 3D D8 00 DE are the units D83D DE00, the
  // pair for U+1F600.
  static const Row rows[] = {
      {"utf-8 lines", "eins\nzwei \xC3\xA4\n", 1024, {u"eins\n", u"zwei ä\n"}},
      {"last line without line end", "OK\nlast", 1024, {u"OK\n", u"last"}},
      {"carriage returns stay", "a\r\nb\r\n", 1024, {u"a\r\n", u"b\r\n"}},
      {"utf-8 byte-order mark skipped", "\xEF\xBB\xBFOK\n", 1024, {u"OK\n"}},
      {"utf-16 little endian", std::string("\xFF\xFEO\0K\0\n\0\x3D\xD8\x00\xDE", 12), 1024,
       {u"OK\n", u"\U0001F600"}},
      {"utf-16 big endian", std::string("\xFE\xFF\0O\0K\0\n\0z", 10), 1024, {u"OK\n", u"z"}},
      {"utf-16 odd last byte and lone surrogate", std::string("\xFF\xFE\x00\xD8x\0y", 7), 1024,
       {u"\uFFFDx\uFFFD"}},
      {"invalid utf-8 bytes", "a\xFF" "b\xC3\n\xE2\x82", 1024, {u"a\uFFFDb\uFFFD\n", u"\uFFFD"}},
      {"empty file", "", 1024, {}},
      {"line longer than the capacity", "abcdefg\nhi\n", 4, {u"abc", u"def", u"g\n", u"hi\n"}},
      {"capacity of two", "ab\n", 2, {u"a", u"b", u"\n"}},
      {"surrogate pair kept whole", "a\xF0\x9F\x98\x80" "b", 3, {u"a", u"\U0001F600", u"b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_bytes("in.txt", row.bytes);
    EXPECT_EQ(read_lines(path("in.txt"), row.capacity), row.lines);
  }
}

TEST_F(Files, ALongFileReadsAsIfDecodedWhole) {
  // Lines of every length up to 40 units, so that the reads cut sequences and surrogate pairs at
  // every place; each line ends in bytes that decode to U+FFFD.
  struct Row {
    const char* name;
    std::string head;  // byte-order mark
    std::string (*encode)(const std::u16string&);
    std::string bad;  // ill-formed, one U+FFFD each
  };
  // Each bad part gives two U+FFFD. In UTF-8, FF starts nothing, and E2 82 is cut short by the
  // line end, which must itself survive as the end of the line.
  static const Row rows[] = {
      {"utf-8", "", [](const std::u16string& text) { return to_utf8(text); }, "\xFF\xE2\x82"},
      {"utf-16 little endian", "\xFF\xFE",
       [](const std::u16string& text) {
         std::string bytes;
         // Low byte first, to match the FF FE mark: U+20AC becomes AC 20.
         for (char16_t unit : text) bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
         return bytes;
       },
       std::string("\x00\xDC\x00\xD8", 4)},  // a low surrogate alone, then a high one alone
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = row.head;
    std::vector<std::u16string> expected;
    // The lengths repeat every 41 lines, which shifts the sequences against any fixed read size.
    // The UTF-8 file comes to about a million bytes.
    for (int i = 0; i < 30000; ++i) {
      const std::u16string text = std::u16string(static_cast<std::size_t>(i % 41), u'a') + u"\u00E4\u20AC\U0001F600";
      bytes += row.encode(text) + row.bad + row.encode(u"\n");
      expected.push_back(text + u"\uFFFD\uFFFD\n");
    }
    write_bytes("long.txt", bytes);
    IsamFile* file = IsamFopen(path("long.txt").c_str(), u"r");
    ASSERT_NE(file, nullptr);
    std::vector<std::u16string> lines;
    // The longest line has 40 letters, four units for the three other characters, two U+FFFD and
    // the line end: 47 units, 48 with the NUL. So 64 holds each line whole and one read gives one
    // line.
    char16_t buffer[64];
    while (UnicodeFgets(buffer, 64, file) != nullptr) lines.emplace_back(buffer);
    UnicodeFclose(file);
    // Compared inside EXPECT_TRUE so that a failure prints the number of lines and not two lists
    // of 30000.
    EXPECT_TRUE(lines == expected) << lines.size() << " lines";
  }
}

TEST_F(Files, WritingGivesUtf8WithoutByteOrderMark) {
  // Longer than nothing on purpose: mode "wu" has to empty an existing file, or the tail of this
  // text would show up in the byte comparison.
  write_bytes("out.txt", "old content that must go");
  IsamFile* file = IsamFopen(path("out.txt").c_str(), u"wu");
  ASSERT_NE(file, nullptr);
  EXPECT_GE(IsamFprintf(file, u"%s\n", u"-cert"), 0);
  EXPECT_GE(UnicodeFputs(u"-msg-file\n", file), 0);
  EXPECT_GE(IsamFprintf(file, u"%s\n", u"/tmp/ä \U0001F600"), 0);
  EXPECT_EQ(UnicodeFgets(nullptr, 10, file), nullptr);
  char16_t buffer[8];
  EXPECT_EQ(UnicodeFgets(buffer, 8, file), nullptr);  // not open for reading
  EXPECT_EQ(UnicodeFclose(file), 0);
  // The raw bytes show what reading through the host would hide, since reading skips a byte-order
  // mark: none is written, and \n stays a single byte.
  EXPECT_EQ(read_bytes("out.txt"), "-cert\n-msg-file\n/tmp/\xC3\xA4 \xF0\x9F\x98\x80\n");
  EXPECT_EQ(read_lines(path("out.txt"), 1024),
            (std::vector<std::u16string>{u"-cert\n", u"-msg-file\n", u"/tmp/ä \U0001F600\n"}));

  // A new file (PrivateModes in posix_test.cpp checks that it is its owner's alone).
  file = IsamFopen(path("new.txt").c_str(), u"wu");
  ASSERT_NE(file, nullptr);
  UnicodeFclose(file);
  EXPECT_EQ(read_bytes("new.txt"), "");

  IsamFile* reader = IsamFopen(path("new.txt").c_str(), u"r");
  ASSERT_NE(reader, nullptr);
  EXPECT_LT(UnicodeFputs(u"x", reader), 0);  // not open for writing
  EXPECT_LT(IsamFprintf(reader, u"x"), 0);
  UnicodeFclose(reader);
}

TEST_F(Files, OpenFailuresSetTheLastError) {
  const std::u16string missing = path("no/such/file.txt");
  struct Row {
    const char* name;
    std::u16string file;
    const char16_t* mode;
    std::u16string error_part;
  };
  // The wording of system errors differs between platforms, so the expected text comes from the
  // running system.
  const std::u16string no_entry = from_utf8(std::strerror(ENOENT));
  // The error only has to contain the given part. For the directory that part names reading, not
  // opening, and leaves the reason open.
  const Row rows[] = {
      {"missing for reading", missing, u"r", u"cannot open " + missing + u": " + no_entry},
      {"missing directory for writing", missing, u"wu", u"cannot open " + missing + u": " + no_entry},
      {"a directory", from_utf8(dir_.string()), u"r", u"cannot read " + from_utf8(dir_.string())},
      {"unknown mode", path("x.txt"), u"w", u"unknown mode"},
      {"no mode", path("x.txt"), nullptr, u"unknown mode"},
      {"empty name", u"", u"r", u"no file name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this a message left by the row before could satisfy the search, as the first two
    // rows expect the same text.
    hostemu::clear_last_error();
    EXPECT_EQ(IsamFopen(row.file.c_str(), row.mode), nullptr);
    const std::u16string error = sql_lasterror_details_ref();
    EXPECT_NE(error.find(row.error_part), std::u16string::npos) << to_utf8(error);
  }
  EXPECT_EQ(IsamFopen(nullptr, u"r"), nullptr);
  // An unknown mode is refused before the file is created.
  EXPECT_FALSE(fs::exists(dir_ / "x.txt"));
}

TEST_F(Files, ArmedOpenFailure) {
  write_bytes("in.txt", "OK\n");
  // Arms one failure only: the file exists, the next open is refused, and the one after it
  // succeeds.
  hostemu::fail_next("IsamFopen");
  EXPECT_EQ(IsamFopen(path("in.txt").c_str(), u"r"), nullptr);
  EXPECT_NE(std::u16string(sql_lasterror_details_ref()).find(path("in.txt")), std::u16string::npos);
  IsamFile* file = IsamFopen(path("in.txt").c_str(), u"r");
  EXPECT_NE(file, nullptr);
  UnicodeFclose(file);
}

TEST_F(Files, ArmedWriteCloseAndNameFailures) {
  struct Case {
    const char* operation;
    int32_t printed, put, closed;  // what IsamFprintf("a"), UnicodeFputs("b") and the close give
  };
  // Only the armed call fails; the others work as usual.
  static const Case cases[] = {{"IsamFprintf", -1, 1, 0}, {"UnicodeFputs", 1, -1, 0}, {"UnicodeFclose", 1, 1, -1}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.operation);
    hostemu::clear_last_error();
    IsamFile* file = IsamFopen(path("out.txt").c_str(), u"wu");
    ASSERT_NE(file, nullptr);
    hostemu::fail_next(row.operation);
    EXPECT_EQ(IsamFprintf(file, u"%s", u"a"), row.printed);
    EXPECT_EQ(UnicodeFputs(u"b", file), row.put);
    EXPECT_EQ(UnicodeFclose(file), row.closed);
    // All three operations leave the same message. It also outlasts the successes that follow: in
    // the first row the put and the close both work, and the error of the print is still there.
    EXPECT_EQ(std::u16string(sql_lasterror_details_ref()),
              u"cannot write " + path("out.txt") + u": refused by the host");
  }
  // The old content shows that a refused call ends the buffer at its first unit and does not leave
  // a stale name behind.
  char16_t name[1024] = u"junk";
  hostemu::fail_next("sql_tmpfile");
  EXPECT_EQ(sql_tmpfile(name), 0);
  EXPECT_EQ(name[0], u'\0');
  EXPECT_EQ(sql_tmpfile(name), 1);
  EXPECT_NE(name[0], u'\0');
}

TEST_F(Files, CheckExecutableLooksForTheFileAndIsLogged) {
  write_bytes("rendox.exe", "MZ");
  // The folder is passed with its trailing slash; the name and the extension come separately and
  // without the dot.
  const std::u16string directory = from_utf8(dir_.string()) + u"/";
  hostemu::clear_call_log();
  EXPECT_EQ(IsamCheckExecutable(directory.c_str(), u"rendox", u"exe", 3, 0, 0), 1);
  EXPECT_EQ(IsamCheckExecutable(directory.c_str(), u"wnvhtmltopdf", u"dll", 3, 0, 0), 0);
  EXPECT_EQ(IsamCheckExecutable(nullptr, nullptr, nullptr, 3, 0, 0), 0);
  ASSERT_EQ(hostemu::call_log().size(), 3u);
  for (const hostemu::Call& call : hostemu::call_log()) {
    EXPECT_EQ(call.name, "IsamCheckExecutable");
    // Only the three numbers are logged, not the texts, and calls that find no file or get null
    // names are logged like the one that succeeds.
    EXPECT_EQ(call.args, (std::vector<int64_t>{3, 0, 0}));
  }
}

}  // namespace
