// The Monahans replacement rule and the relocation table writer.
#include "bbm/filesystem/MonahansRelocTable.h"

#include <cstring>

#include "codec/ByteOrder.h"

namespace {
bool Listed(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t block) {
  for (uint32_t i = 0; i < n; ++i)
    if (list[i].block == block) return true;
  return false;
}
}  // namespace

uint32_t MonahansRelocTable::AssignReplacements(const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t next,
                                                uint32_t* repl) {
  int64_t c = int64_t(next) - 1;
  for (uint32_t j = 0; j < n; ++j) {
    while (c >= 0 && Listed(list, n, uint32_t(c))) --c;
    if (c < 0) return j;
    repl[j] = uint32_t(c--);
  }
  return n;
}

bool MonahansRelocTable::Write(uint8_t* page, uint32_t page_bytes, uint32_t word_size,
                               const BadBlockMgr::BadBlkTable* list, uint32_t n, const uint32_t* repl,
                               uint32_t reserved_start) {
  std::memset(page, 0xFF, page_bytes);
  if (word_size != 1 && word_size != 2) return false;
  auto store = [word_size](uint8_t* at, uint16_t v) {
    if (word_size == 1)
      bytes::StoreLE16(at, v);
    else
      bytes::StoreBE16(at, v);
  };
  TableEngine::WriteSignature(kPlacement, page, false, word_size == 2);
  store(page + 2, static_cast<uint16_t>(n));
  for (uint32_t j = 0; j < n; ++j) {
    uint8_t* entry = page + kHeaderBytes + kEntryBytes * j;
    const uint32_t b = list[j].block;
    store(entry, static_cast<uint16_t>(b));
    store(entry + 2, b >= reserved_start ? 0xFFFF : static_cast<uint16_t>(repl[j]));
  }
  return true;
}

void MonahansRelocTable::StoreCode(uint8_t* at, const uint8_t* code, uint32_t word_size) {
  for (uint32_t i = 0; i < kCodeBytes; ++i) at[i] = word_size == 2 ? code[i ^ 1u] : code[i];
}
