// The File System style relocation page.
#include "bbm/filesystem/FsMapPage.h"

#include <cstring>

#include "codec/ByteOrder.h"

namespace fsmap {

void Write(uint8_t* page, uint32_t page_bytes, const BadBlockMgr::BadBlkTable* entries, uint32_t n, bool big_endian) {
  if (page_bytes <= kEntriesAt) return;
  std::memset(page + kEntriesAt, 0xFF, page_bytes - kEntriesAt);
  for (uint32_t k = 0; k < n && kEntriesAt + kEntryBytes * (k + 1) <= page_bytes; ++k) {
    uint8_t* at = page + kEntriesAt + kEntryBytes * k;
    const uint16_t block = static_cast<uint16_t>(entries[k].block);
    const uint16_t repl = static_cast<uint16_t>(entries[k].info);
    if (big_endian) {
      bytes::StoreBE16(at, block);
      bytes::StoreBE16(at + 2, repl);
    } else {
      bytes::StoreLE16(at, block);
      bytes::StoreLE16(at + 2, repl);
    }
  }
}

}  // namespace fsmap
