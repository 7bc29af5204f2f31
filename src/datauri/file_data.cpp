// Reading a whole image source into memory: a stored attachment or a local file, within the
// size limit of configuration integer 264.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "datauri/datauri.h"
#include "datauri/internal.h"
#include "platform/platform.h"
#include "stavon.h"
#include "vltredis.h"

namespace {

constexpr int32_t kMaxEmbedSizeConfig = 264;
constexpr int64_t kDefaultMaxEmbedSize = 367001600;  // 350 MiB

// 0 until the configuration gives a non-zero limit; then kept for the load.
int64_t g_maxEmbedSize = 0;

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// Paths that name a drive ("C:...") or climb out of the working directory ("../", "..\"):
// when such a source is missing, the reference itself is wrong.
bool LooksLikeInvalidPath(const char16_t* path) {
  const std::u16string_view text(path);
  if (text.size() <= 2) return false;
  return text[1] == u':' || text.starts_with(u"../") || text.starts_with(u"..\\");
}

}  // namespace

int64_t GetMaxEmbedSize() {
  // A configured 0 is kept as 0 too, so the configuration is asked again next time.
  if (g_maxEmbedSize == 0) g_maxEmbedSize = vltConfGetInt(kMaxEmbedSizeConfig, kDefaultMaxEmbedSize, 0);
  return g_maxEmbedSize;
}

bool ReadAttachmentData(const char16_t* path, std::string& bytes, uint64_t& size, uint64_t limit) {
  StorageAttributes attributes{};
  if (storageAttrs(path, &attributes) == 0) return false;
  size = attributes.size;
  // The size is known before anything is fetched: a source over the limit is never fetched.
  if (size > limit) return false;
  void* data = nullptr;
  if (attachGetData(path, &data, &size) == 0) return false;
  // The host allocates the block from the heap it shares with the module.
  const std::unique_ptr<void, FreeDeleter> block(data);
  try {
    bytes.assign(static_cast<const char*>(data), size);
  } catch (const std::bad_alloc&) {
    return false;  // more than memory can hold: nothing may leave the module as an exception
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool ReadLocalFileData(const char16_t* path, std::string& bytes, uint64_t& size, uint64_t limit) {
  // Regular files alone, opened without waiting: a FIFO would block the host and a device such as
  // /dev/zero never ends. On Windows the open denies nothing (share flag 0x40), so other
  // processes may go on reading and writing the file.
  uint64_t length = 0;
  const platform::InputFile file = platform::open_regular_file(path, &length);
  if (!file) return false;
  size = length;
  if (size <= limit) {
    try {
      bytes.resize(size);
    } catch (const std::bad_alloc&) {
      return false;  // more than memory can hold (possible with a negative, i.e. huge, limit)
    } catch (const std::length_error&) {
      return false;
    }
    // One read; a file that shrank meanwhile leaves zero bytes at the end.
    if (size != 0) (void)std::fread(bytes.data(), 1, size, file.get());
  }
  // A file over the limit gives true with its size, so that the caller reports it as too big.
  return true;
}

bool GetFileData(const char16_t* path, std::string& bytes) {
  constexpr char16_t kFunction[] = u"GetFileData";
  if (path == nullptr || *path == u'\0') {
    datauri::Journal(hostapi::kFailure, kFunction, u"Invalid or empty path");
    return false;
  }
  // Every comparison with the limit is unsigned: a negative limit stands for a huge one.
  const uint64_t limit = static_cast<uint64_t>(GetMaxEmbedSize());
  uint64_t size = 0;
  const bool read = attachValidPath(path, 0) != 0 ? ReadAttachmentData(path, bytes, size, limit)
                                                  : ReadLocalFileData(path, bytes, size, limit);
  if (read) {
    if (size <= limit) return true;
    // The sizes are 64-bit; %llu prints them whole.
    datauri::Journal(hostapi::kFailure, kFunction, u"file is too big: %s (size - %llu > maxSize - %llu)", path,
                     static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
    return false;
  }
  if (LooksLikeInvalidPath(path)) {
    datauri::Journal(hostapi::kFailure, kFunction, u"Invalid path: %s", path);
  } else {
    datauri::Journal(hostapi::kProgress, kFunction, u"File does not exist or cannot be read: %s", path);
  }
  return false;
}
