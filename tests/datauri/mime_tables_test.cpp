// The two MIME tables: the rows that matter to the module, the repeated keys, exact lookups,
// what the buffers hold after hits and misses, and the tables' relation to each other.
// Expected values come from data/*.tsv (the web-server mime.types list).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "datauri/datauri.h"

namespace {

constexpr char16_t kJunk = u'#';
using Buffer = std::array<char16_t, 128>;

Buffer JunkBuffer() {
  Buffer buffer;
  buffer.fill(kJunk);
  return buffer;
}

struct Pair {
  const char16_t* key;
  const char16_t* value;
};

// ---- Extension -> MIME type ---------------------------------------------------------------

const Pair kExtensionRows[] = {
    // Every image extension.
    {u"bmp", u"image/bmp"}, {u"cgm", u"image/cgm"}, {u"g3", u"image/g3fax"}, {u"gif", u"image/gif"},
    {u"ief", u"image/ief"}, {u"jpe", u"image/jpeg"}, {u"jpg", u"image/jpeg"},
    {u"jpeg", u"image/jpeg"}, {u"ktx", u"image/ktx"}, {u"png", u"image/png"},
    {u"btif", u"image/prs.btif"}, {u"sgi", u"image/sgi"}, {u"svg", u"image/svg+xml"},
    {u"svgz", u"image/svg+xml"}, {u"tiff", u"image/tiff"}, {u"tif", u"image/tiff"},
    {u"psd", u"image/vnd.adobe.photoshop"}, {u"uvi", u"image/vnd.dece.graphic"},
    {u"uvvi", u"image/vnd.dece.graphic"}, {u"uvg", u"image/vnd.dece.graphic"},
    {u"uvvg", u"image/vnd.dece.graphic"}, {u"djvu", u"image/vnd.djvu"}, {u"djv", u"image/vnd.djvu"},
    {u"sub", u"image/vnd.dvb.subtitle"}, {u"dwg", u"image/vnd.dwg"}, {u"dxf", u"image/vnd.dxf"},
    {u"fbs", u"image/vnd.fastbidsheet"}, {u"fpx", u"image/vnd.fpx"}, {u"fst", u"image/vnd.fst"},
    {u"mmr", u"image/vnd.fujixerox.edmics-mmr"}, {u"rlc", u"image/vnd.fujixerox.edmics-rlc"},
    {u"mdi", u"image/vnd.ms-modi"}, {u"wdp", u"image/vnd.ms-photo"}, {u"npx", u"image/vnd.net-fpx"},
    {u"wbmp", u"image/vnd.wap.wbmp"}, {u"xif", u"image/vnd.xiff"}, {u"webp", u"image/webp"},
    {u"3ds", u"image/x-3ds"}, {u"ras", u"image/x-cmu-raster"}, {u"cmx", u"image/x-cmx"},
    {u"fh", u"image/x-freehand"}, {u"fhc", u"image/x-freehand"}, {u"fh4", u"image/x-freehand"},
    {u"fh5", u"image/x-freehand"}, {u"fh7", u"image/x-freehand"}, {u"ico", u"image/x-icon"},
    {u"sid", u"image/x-mrsid-image"}, {u"pcx", u"image/x-pcx"}, {u"pic", u"image/x-pict"},
    {u"pct", u"image/x-pict"}, {u"pnm", u"image/x-portable-anymap"},
    {u"pbm", u"image/x-portable-bitmap"}, {u"pgm", u"image/x-portable-graymap"},
    {u"ppm", u"image/x-portable-pixmap"}, {u"rgb", u"image/x-rgb"}, {u"tga", u"image/x-tga"},
    {u"xbm", u"image/x-xbitmap"}, {u"xpm", u"image/x-xpixmap"}, {u"xwd", u"image/x-xwindowdump"},
    // Text, document, archive and program types.
    {u"js", u"application/javascript"}, {u"json", u"application/json"},
    {u"doc", u"application/msword"}, {u"bin", u"application/octet-stream"},
    {u"pdf", u"application/pdf"}, {u"rtf", u"application/rtf"},
    {u"xls", u"application/vnd.ms-excel"}, {u"ppt", u"application/vnd.ms-powerpoint"},
    {u"odt", u"application/vnd.oasis.opendocument.text"},
    {u"pptx", u"application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {u"xlsx", u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {u"docx", u"application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {u"7z", u"application/x-7z-compressed"}, {u"exe", u"application/x-msdownload"},
    {u"rar", u"application/x-rar-compressed"}, {u"tar", u"application/x-tar"},
    {u"xml", u"application/xml"}, {u"zip", u"application/zip"}, {u"mp3", u"audio/mpeg"},
    {u"eml", u"message/rfc822"}, {u"css", u"text/css"}, {u"csv", u"text/csv"},
    {u"html", u"text/html"}, {u"htm", u"text/html"}, {u"txt", u"text/plain"},
    {u"mp4", u"video/mp4"},
    // The first row of a repeated key decides (later rows: x-msmetafile, text/vnd.dvb.subtitle).
    {u"wmz", u"application/x-ms-wmz"},
    // '-' and '_' are ordinary key characters.
    {u"n-gage", u"application/vnd.nokia.n-gage.symbian.install"},
    {u"sfd-hdstx", u"application/vnd.hydrostatix.sof-data"},
    {u"fe_launch", u"application/vnd.denovo.fcselayout-link"},
    // First and last rows, shortest keys.
    {u"ez", u"application/andrew-inset"}, {u"ice", u"x-conference/x-cooltalk"},
    {u"t", u"text/troff"}, {u"c", u"text/x-c"},
    {u"application", u"application/x-ms-application"},
};

TEST(ExtensionToMimeType, KnownExtensions) {
  for (const Pair& row : kExtensionRows) {
    SCOPED_TRACE(std::string(row.key, row.key + std::char_traits<char16_t>::length(row.key)));
    Buffer buffer = JunkBuffer();
    ASSERT_TRUE(ExtensionToMimeType(row.key, buffer.data()));
    const std::u16string type = row.value;
    EXPECT_EQ(std::u16string(buffer.data()), type);
    EXPECT_EQ(buffer[type.size() + 1], kJunk) << "written past the NUL";
  }
}

// The longest type fills exactly the promised room.
TEST(ExtensionToMimeType, LongestTypeFillsTheBuffer) {
  Buffer buffer = JunkBuffer();
  ASSERT_TRUE(ExtensionToMimeType(u"pptx", buffer.data()));
  EXPECT_EQ(std::u16string(buffer.data()).size(), 73u);
  EXPECT_EQ(buffer[kMimeTypeBufferChars - 1], u'\0');
  EXPECT_TRUE(std::all_of(buffer.begin() + kMimeTypeBufferChars, buffer.end(),
                          [](char16_t c) { return c == kJunk; }));
}

TEST(ExtensionToMimeType, MissesLeaveTheBufferAlone) {
  const char16_t* const misses[] = {u"JPG", u"Jpg", u".jpg", u"jpg ", u" jpg", u"", u"jp", u"jpgx",
                                    u"image/jpeg", u"j\u00E9pg"};
  for (const char16_t* extension : misses) {
    SCOPED_TRACE(std::char_traits<char16_t>::length(extension));
    Buffer buffer = JunkBuffer();
    EXPECT_FALSE(ExtensionToMimeType(extension, buffer.data()));
    EXPECT_EQ(buffer, JunkBuffer());
  }
}

TEST(ExtensionMimeTable, SizeAndRepeatedKeys) {
  const ExtensionMimeTable table = BuildExtensionMimeTable();
  EXPECT_EQ(table.size(), 984u);  // 986 rows, wmz and sub twice
  EXPECT_EQ(table.at(u"wmz"), u"application/x-ms-wmz");
  EXPECT_EQ(table.at(u"sub"), u"image/vnd.dvb.subtitle");
}

// ---- MIME type -> extension ---------------------------------------------------------------

const Pair kTypeRows[] = {
    // Every image type.
    {u"image/bmp", u"bmp"}, {u"image/cgm", u"cgm"}, {u"image/g3fax", u"g3"}, {u"image/gif", u"gif"},
    {u"image/ief", u"ief"}, {u"image/jpeg", u"jpg"}, {u"image/ktx", u"ktx"}, {u"image/png", u"png"},
    {u"image/prs.btif", u"btif"}, {u"image/sgi", u"sgi"}, {u"image/svg+xml", u"svg"},
    {u"image/tiff", u"tiff"}, {u"image/vnd.adobe.photoshop", u"psd"},
    {u"image/vnd.dece.graphic", u"uvvg"}, {u"image/vnd.djvu", u"djvu"},
    {u"image/vnd.dvb.subtitle", u"sub"}, {u"image/vnd.dwg", u"dwg"}, {u"image/vnd.dxf", u"dxf"},
    {u"image/vnd.fastbidsheet", u"fbs"}, {u"image/vnd.fpx", u"fpx"}, {u"image/vnd.fst", u"fst"},
    {u"image/vnd.fujixerox.edmics-mmr", u"mmr"}, {u"image/vnd.fujixerox.edmics-rlc", u"rlc"},
    {u"image/vnd.ms-modi", u"mdi"}, {u"image/vnd.ms-photo", u"wdp"}, {u"image/vnd.net-fpx", u"npx"},
    {u"image/vnd.wap.wbmp", u"wbmp"}, {u"image/vnd.xiff", u"xif"}, {u"image/webp", u"webp"},
    {u"image/x-3ds", u"3ds"}, {u"image/x-cmu-raster", u"ras"}, {u"image/x-cmx", u"cmx"},
    {u"image/x-freehand", u"fh"}, {u"image/x-icon", u"ico"}, {u"image/x-mrsid-image", u"sid"},
    {u"image/x-pcx", u"pcx"}, {u"image/x-pict", u"pic"}, {u"image/x-portable-anymap", u"pnm"},
    {u"image/x-portable-bitmap", u"pbm"}, {u"image/x-portable-graymap", u"pgm"},
    {u"image/x-portable-pixmap", u"ppm"}, {u"image/x-rgb", u"rgb"}, {u"image/x-tga", u"tga"},
    {u"image/x-xbitmap", u"xbm"}, {u"image/x-xpixmap", u"xpm"}, {u"image/x-xwindowdump", u"xwd"},
    // Text, document and archive types.
    {u"text/html", u"htm"}, {u"text/plain", u"txt"}, {u"text/csv", u"csv"},
    {u"application/pdf", u"pdf"}, {u"application/octet-stream", u"bin"},
    {u"application/zip", u"zip"}, {u"application/x-zip-compressed", u"zip"},
    {u"application/rtf", u"rtf"}, {u"application/msword", u"doc"},
    {u"application/vnd.ms-excel", u"xls"}, {u"application/vnd.ms-powerpoint", u"ppt"},
    {u"application/vnd.openxmlformats-officedocument.wordprocessingml.document", u"docx"},
    {u"application/vnd.openxmlformats-officedocument.wordprocessingml.template", u"dotx"},
    {u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", u"xlsx"},
    {u"application/vnd.openxmlformats-officedocument.spreadsheetml.template", u"xltx"},
    {u"application/vnd.openxmlformats-officedocument.presentationml.presentation", u"pptx"},
    {u"application/vnd.openxmlformats-officedocument.presentationml.slide", u"sldx"},
    {u"application/vnd.openxmlformats-officedocument.presentationml.slideshow", u"ppsx"},
    {u"application/vnd.openxmlformats-officedocument.presentationml.template", u"potx"},
    {u"application/vnd.oasis.opendocument.text", u"odt"},
    {u"application/vnd.oasis.opendocument.spreadsheet", u"ods"},
    {u"application/vnd.oasis.opendocument.presentation", u"odp"},
    // Types whose extension is not the first one their rows list.
    {u"application/inkml+xml", u"inkml"}, {u"application/mathematica", u"mb"},
    {u"application/mp21", u"mp21"}, {u"application/postscript", u"ps"},
    {u"application/smil+xml", u"smil"}, {u"application/vnd.acucorp", u"acutc"},
    {u"application/vnd.nitf", u"nitf"}, {u"application/vnd.symbian.install", u"sisx"},
    {u"application/vnd.ufdl", u"ufdl"}, {u"application/x-blorb", u"blorb"},
    {u"application/x-mobipocket-ebook", u"mobi"}, {u"application/x-netcdf", u"cdf"},
    {u"application/x-pkcs12", u"pfx"}, {u"application/xv+xml", u"xvm"}, {u"audio/mpeg", u"mp3"},
    {u"audio/ogg", u"ogg"}, {u"audio/x-aiff", u"aiff"}, {u"audio/x-pn-realaudio", u"ra"},
    {u"message/rfc822", u"mime"}, {u"model/iges", u"iges"}, {u"model/mesh", u"mesh"},
    {u"model/vrml", u"vrml"}, {u"text/troff", u"tr"}, {u"text/x-asm", u"asm"},
    {u"text/x-fortran", u"for"}, {u"text/x-pascal", u"pas"}, {u"video/vnd.mpegurl", u"m4u"},
    // The second rows of the repeated extensions have their own types here.
    {u"text/vnd.dvb.subtitle", u"sub"}, {u"application/x-msmetafile", u"wmf"},
    // First and last rows, shortest and longest extensions.
    {u"application/andrew-inset", u"ez"}, {u"x-conference/x-cooltalk", u"ice"},
    {u"text/x-c", u"c"}, {u"application/x-ms-application", u"application"},
};

TEST(MimeTypeToExtension, KnownTypes) {
  for (const Pair& row : kTypeRows) {
    const std::u16string type = row.key;
    SCOPED_TRACE(std::string(type.begin(), type.end()));
    Buffer buffer = JunkBuffer();
    MimeTypeToExtension(type, buffer.data());
    const std::u16string extension = std::u16string(u".") + row.value;
    EXPECT_EQ(std::u16string(buffer.data()), extension);
    EXPECT_EQ(buffer[extension.size() + 1], kJunk) << "written past the NUL";
  }
}

// A miss leaves the empty text, and writes nothing but that first NUL.
TEST(MimeTypeToExtension, MissesEmptyTheBuffer) {
  const std::u16string misses[] = {u"IMAGE/PNG", u"Image/png", u"image/png ", u" image/png",
                                   u"image/png;charset=binary", u"", u"image", u"image/",
                                   u"png", u"image/p\u00E9ng"};
  for (const std::u16string& type : misses) {
    SCOPED_TRACE(std::string(type.begin(), type.end()));
    Buffer buffer = JunkBuffer();
    MimeTypeToExtension(type, buffer.data());
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_TRUE(std::all_of(buffer.begin() + 1, buffer.end(), [](char16_t c) { return c == kJunk; }));
  }
}

TEST(MimeExtensionTable, Size) { EXPECT_EQ(BuildMimeExtensionTable().size(), 768u); }

// Every extension the type table gives maps back to its type, except for the two types that the
// extension table names otherwise; and each lookup gives the table's entry.
TEST(MimeTables, EveryTypeRoundTrips) {
  const MimeExtensionTable table = BuildMimeExtensionTable();
  for (const auto& [type, extension] : table) {
    SCOPED_TRACE(std::string(type.begin(), type.end()));
    Buffer buffer = JunkBuffer();
    MimeTypeToExtension(type, buffer.data());
    EXPECT_EQ(std::u16string(buffer.data()), u"." + extension);

    buffer = JunkBuffer();
    ASSERT_TRUE(ExtensionToMimeType(extension.c_str(), buffer.data()));
    if (type == u"application/x-zip-compressed") {
      EXPECT_EQ(std::u16string(buffer.data()), u"application/zip");
    } else if (type == u"text/vnd.dvb.subtitle") {
      EXPECT_EQ(std::u16string(buffer.data()), u"image/vnd.dvb.subtitle");
    } else {
      EXPECT_EQ(std::u16string(buffer.data()), type);
    }
  }
}

// Each test runs in a fresh process, so these are the first lookups: both threads ask while
// the tables are still unbuilt, and both must get answers from the finished tables.
TEST(MimeTables, OverlappingFirstLookupsFromTwoThreads) {
  struct Answers {
    bool found = false;
    Buffer type{};
    Buffer extension{};
  };
  Answers answers[2];
  // Both threads wait for each other by spinning: std::latch hangs now and then on MinGW's
  // winpthreads (under Wine), a plain atomic counter does not.
  std::atomic<int> waiting{2};
  auto look_up = [&waiting](Answers* out) {
    waiting.fetch_sub(1);
    while (waiting.load() > 0) std::this_thread::yield();
    out->found = ExtensionToMimeType(u"png", out->type.data());
    MimeTypeToExtension(u"image/jpeg", out->extension.data());
  };
  std::thread first(look_up, &answers[0]);
  std::thread second(look_up, &answers[1]);
  first.join();
  second.join();
  for (const Answers& a : answers) {
    EXPECT_TRUE(a.found);
    EXPECT_EQ(std::u16string(a.type.data()), u"image/png");
    EXPECT_EQ(std::u16string(a.extension.data()), u".jpg");
  }
}

}  // namespace
