// The relocation page of the File System style layout (FsMapPage): page 0 of block 0, main and spare area.
//   0..7          the image's own first 8 bytes of that page
//   8 + 4k ..     entry k: u16 bad block, u16 its replacement (little-endian; big-endian on request), in list order
//   then          0xFF to the end of the spare area; the first FF FF block field ends the list
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace fsmap {

constexpr uint32_t kEntriesAt = 8;
constexpr uint32_t kEntryBytes = 4;

// Entries that fit before byte `end` (the spare area's first byte: its mark byte stays the image's).
constexpr uint32_t Capacity(uint32_t end) { return end > kEntriesAt ? (end - kEntriesAt) / kEntryBytes : 0; }

// Bytes 8 .. page_bytes - 1 of page: the n list entries (block, replacement in info; cut to 16 bits), then 0xFF.
void Write(uint8_t* page, uint32_t page_bytes, const BadBlockMgr::BadBlkTable* entries, uint32_t n, bool big_endian);

}  // namespace fsmap
