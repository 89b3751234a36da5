// The reserved-area family's areas, checks, planner and on-flash formats.
#include "bbm/samsung/ReservedArea.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "codec/ByteOrder.h"
#include "codec/NandHammingEcc.h"
#include "platform/Kernel.h"

namespace rba {

namespace {
constexpr uint8_t kMapMagic[4] = {0xFE, 0xFC, 0x01, 0x00};
constexpr uint32_t kHeaderBytes = 20;

}  // namespace

uint32_t ReserveOf(const BadBlockMgr& mgr, uint32_t count, uint32_t specials, uint32_t dev_blocks) {
  if (count < specials || count > dev_blocks)
    mgr.RaiseF(BadBlockMgr::kErrParam, kLineReserve,
               "RBA area: Number of blocks = %" PRIu32 " does not fit: the reserved area takes %" PRIu32
               " to %" PRIu32 " blocks",
               count, specials, dev_blocks);
  return count - specials;
}

uint32_t ReadReserve(const BadBlockMgr& mgr, Areas* a, uint32_t specials, uint32_t dev_blocks) {
  a->unlocked = mgr.ParamValue(kUnlockedStart);
  const uint32_t count = mgr.ParamValue(kRbaCount);
  return ReserveOf(mgr, count, specials, dev_blocks);
}

void ReadRbaUba(const BadBlockMgr& mgr, FlashProgAPI* api, Areas* a) {
  char line[96] = "";
  a->rba_start = mgr.ParamValue(kRbaStart);
  a->rba_count = mgr.ParamValue(kRbaCount);
  std::snprintf(line, sizeof line, "m_usRBAStartNo=%" PRIu32 ", m_usRBABlkAmount=%" PRIu32, a->rba_start,
                a->rba_count);
  if (api != nullptr) api->EvtLogPost(line);
  a->uba = mgr.ParamValue(kUbaStart);
  std::snprintf(line, sizeof line, "m_usUBAStartNo=%" PRIu32, a->uba);
  if (api != nullptr) api->EvtLogPost(line);
}

void PostUnlocked(FlashProgAPI* api, const Areas& a) {
  char line[64] = "";
  std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%" PRIu32, a.unlocked);
  if (api != nullptr) api->EvtLogPost(line);
}

void CheckAreas(const BadBlockMgr& mgr, Areas* a, uint32_t specials, uint32_t img_blocks, uint32_t dev_blocks) {
  ReserveOf(mgr, a->rba_count, specials, dev_blocks);
  CheckLayout(mgr, *a, img_blocks, dev_blocks);
  a->data_blocks = DataBlocks(*a, img_blocks);
}

void CheckLayout(const BadBlockMgr& mgr, const Areas& a, uint32_t img_blocks, uint32_t dev_blocks) {
  const uint64_t rba_end = uint64_t(a.rba_start) + a.rba_count;
  struct Check {
    bool holds;
    uint16_t line;
    const char* text;
  };
  const Check checks[] = {
      {img_blocks > dev_blocks, kLineLayoutImage, "Image blks exceed device blks"},
      {a.uba >= dev_blocks, kLineLayoutUba, "UBA area exceeds device size."},
      {rba_end > dev_blocks, kLineLayoutRbaSize, "RBA area exceeds device size."},
      {rba_end != dev_blocks, kLineLayoutRbaEnd, "RBA area is not at the end of the device"},
      {a.rba_start <= a.uba && a.uba <= rba_end, kLineLayoutUbaInRba, "UBA start block is in RBA area."},
      {a.unlocked < a.uba, kLineLayoutBelowUba, "Start of second partition is below UBA start"},
      {a.unlocked >= a.rba_start, kLineLayoutOverlap, "Start of second partition overlaps with RBA area"},
  };
  for (const Check& c : checks)
    if (c.holds) mgr.Raise(BadBlockMgr::kErrParam, c.line, c.text);
}

uint32_t DataBlocks(const Areas& a, uint32_t img_blocks) {
  const uint64_t below = a.rba_start > a.uba ? uint64_t(a.uba) + a.rba_count : a.uba;
  return img_blocks > below ? static_cast<uint32_t>(img_blocks - below) : 0;
}

uint32_t DataBlock(const BadBlockMgr& mgr, const Areas& a, uint32_t log, uint32_t dev_blocks) {
  uint64_t p = uint64_t(log) + a.uba;
  if (a.uba <= a.rba_start && p >= a.rba_start) p += a.rba_count;
  if (p >= dev_blocks)
    mgr.Raise(BadBlockMgr::kErrParam, kLineEffective, "effective block number exceeds device size");
  return static_cast<uint32_t>(p);
}

uint32_t Replaced(const BadBlockMgr& mgr, unsigned dut, uint32_t p) {
  const uint32_t i = mgr.ListedAt(dut, p);
  return i == BadBlockMgr::kNoBlock ? p : mgr.BadBlkEntry(dut, i).info;
}

bool PlanReplacements(const PlanShape& shape, BadBlockMgr& mgr, unsigned dut, uint32_t kept_below,
                      SpecialBlocks* out) {
  auto listed = [&](uint32_t b) { return mgr.Listed(dut, b); };
  uint32_t down = shape.dev_blocks - 1;
  for (uint32_t k = 0; k < shape.high && k < kMaxSpecialHigh; ++k) {
    while (listed(down)) --down;
    out->high[k] = down--;
  }
  uint32_t up = shape.rba_start;
  for (uint32_t k = 0; k < shape.low && k < kMaxSpecialLow; ++k) {
    while (listed(up)) ++up;
    out->low[k] = up++;
  }
  for (uint32_t i = 0, n = mgr.BadBlkEntries(dut); i < n; ++i) {
    const uint32_t b = mgr.BadBlkEntry(dut, i).block;
    uint32_t info = b;
    if (b < kept_below) {
      info = 0;
    } else if (b < shape.locked_bound) {
      while (listed(down)) --down;
      info = down--;
    } else if (b < shape.rba_start) {
      while (listed(up)) ++up;
      info = up++;
    }
    mgr.SetBadBlkInfo(dut, i, info);
  }
  return up - 1 < down + 1;
}

void RequireControlPage(const BadBlockMgr& mgr, uint32_t page_words, uint32_t spare_words, uint32_t word_bytes,
                        bool small_pages_too, const PageLines& lines) {
  switch (page_words) {
    case 256:
      mgr.Raise(552, lines.no_spare, "Under development.");
    case 512:
      if (small_pages_too) return;
      break;
    case 1024:
    case 2048:
      break;
    default:
      dbgprintf("m_page_size = %d\n", static_cast<int>(page_words));
      mgr.Raise(552, lines.not_defined, "Not defined spare area.");
  }
  if (word_bytes * page_words != kFourSectorMain || word_bytes * spare_words < kFourSectorSpare)
    mgr.Raise(552, lines.four_sector, "Four-sector control pages need 2048 main bytes and 64 spare bytes");
}

void SwapBytePairs(uint8_t* buf, uint32_t bytes) {
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    const uint8_t t = buf[i];
    buf[i] = buf[i + 1];
    buf[i + 1] = t;
  }
}

bool MapHolds(BadBlockMgr& mgr, unsigned dut, uint32_t n, uint32_t limit, const BadBlockMgr::SocketFailure& how,
              bool* stop) {
  if (n <= limit) return true;
  if (mgr.FailSocketF(dut, how, "Map table is too small for %" PRIu32 " blocks on DUT%u \n", n, dut + 1)) *stop = true;
  return false;
}

void WritePcbHeader(uint8_t* main, const char* magic, uint32_t block) {
  std::memcpy(main, magic, 8);
  bytes::StoreLE16(main + 8, 1);
  bytes::StoreLE16(main + 10, static_cast<uint16_t>(block));
  std::memset(main + 12, 0, kHeaderBytes - 12);
}

uint32_t WritePcbMap(uint8_t* main, uint32_t sectors, const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t lo,
                     uint32_t hi, uint32_t rba_start) {
  std::memset(main, 0xFF, sectors * kSectorBytes);
  for (uint32_t s = 0; s < sectors; ++s) std::memcpy(main + s * kSectorBytes, kMapMagic, sizeof kMapMagic);
  uint32_t written = 0;
  for (uint32_t i = 0; i < n && written < sectors * kMapSectorEntries; ++i) {
    const uint32_t b = list[i].block;
    if (b < lo || b >= hi) continue;
    uint8_t* entry = main + (written / kMapSectorEntries) * kSectorBytes + 4 + (written % kMapSectorEntries) * 4;
    bytes::StoreLE16(entry, static_cast<uint16_t>(b));
    bytes::StoreLE16(entry + 2, static_cast<uint16_t>(list[i].info - rba_start));
    ++written;
  }
  return written;
}

void WriteEmptyMapSector(uint8_t* sector, const uint8_t* map) {
  std::memset(sector, 0xFF, kSectorBytes);
  std::memcpy(sector, map, sizeof kMapMagic);
}

void WriteGbbmSpare16(uint8_t* spare, const uint8_t* page, PcbPageKind kind, uint32_t page_addr) {
  if (kind == kKindBlank) return;
  EccGen3(page, false);
  uint8_t* seq = spare;
  if (kind != kKindLockedMap) {
    spare[0] = static_cast<uint8_t>(page_addr);
    spare[1] = static_cast<uint8_t>(page_addr >> 8);
    spare[2] = static_cast<uint8_t>(page_addr >> 16);
    seq = spare + 3;
  }
  const uint8_t tail[13] = {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00,
                            0x00, 0xFF, 0xFF, 0xFF,       0xFF,       0xFF};
  std::memcpy(seq, tail, sizeof tail);
  if (kind == kKindLockedMap) std::memset(spare + 13, 0xFF, 3);
}

void WriteGbbmSpareLarge(uint8_t* spare) {
  static const uint8_t kLarge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
  std::memcpy(spare, kLarge, sizeof kLarge);
}

void PutSector(uint8_t* page, uint32_t k, const uint8_t* sector) {
  std::memmove(page + k * kSectorBytes, sector, kSectorBytes);
}

void PutChunk(uint8_t* page, uint32_t k, const uint8_t* chunk) {
  std::memmove(page + kFourSectorMain + k * kChunkBytes, chunk, kChunkBytes);
}

void WriteXsrPartInfo(uint8_t* sector, uint32_t version, const XsrPartInfoEntry* entries, uint32_t n) {
  if (n > kXsrEntries) n = kXsrEntries;
  std::memset(sector, 0xFF, kSectorBytes);
  std::memcpy(sector, "XSRPARTI", 8);
  bytes::StoreLE32(sector + 8, version);
  bytes::StoreLE32(sector + 12, n);
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t* e = sector + 16 + 16 * k;
    bytes::StoreLE32(e, entries[k].id);
    bytes::StoreLE32(e + 4, entries[k].attr);
    bytes::StoreLE32(e + 8, entries[k].start);
    bytes::StoreLE32(e + 12, entries[k].length);
  }
}

void WriteEpia(uint8_t* sector, uint32_t id, uint32_t size, const uint8_t* texts) {
  bytes::StoreLE32(sector, id);
  bytes::StoreLE32(sector + 4, size);
  std::memcpy(sector + 8, texts, 2 * kEpiaTextBytes);
}

void WriteGbbm22Chunk(uint8_t* chunk, const uint8_t* sector) {
  WriteGbbmSpareLarge(chunk);
  EccGen3(sector, true);
  chunk[8] = ecc_gen[0];
  chunk[9] = ecc_gen[1];
  chunk[10] = ecc_gen[2];
  std::memset(chunk + 11, 0xFF, kChunkBytes - 11);
}

}  // namespace rba
