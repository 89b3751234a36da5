// The reserved-area family's shared code: a device split into a user block area (UBA, from its start block up to
// the reserved area, locked part below the unlocked start, unlocked part above it) and a reserved block area (RBA)
// that ends at the last device block and holds each socket's special blocks (control and blank blocks) and the
// replacements of the bad blocks below it.
//
//   - the areas as user parameters, the reserve check and the layout checks (553)
//   - the replacement planner: `low` special blocks counted up from the RBA start, `high` counted down from the
//     last device block, then per listed bad block b (list order): b below the locked bound gets the next block
//     downward, b below the RBA the next block upward, b inside the RBA itself; listed blocks are passed over
//   - the translation of data blocks (UBA start + logical, replaced where listed)
//   - byte-exact writers of the on-flash formats: PcbHeaderPage, PcbMapSector, GbbmSpare16, GbbmSpareLarge and
//     the four-sector page (sector k = main bytes 512k.., its chunk = spare bytes 16k..)
//   - the v2.2 layouts: the six special blocks, XsrPartInfoPage with its XsrPartInfoEntry records, EpiaPage and
//     Gbbm22SpareChunk (the large chunk with the complemented code of its own sector)
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace rba {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kChunkBytes = 16;
constexpr uint32_t kPageSectors = 4;
constexpr uint32_t kFourSectorMain = kPageSectors * kSectorBytes;
constexpr uint32_t kFourSectorSpare = kPageSectors * kChunkBytes;
constexpr uint32_t kMapSectorEntries = 127;
constexpr uint32_t kMaxSpecialLow = 4;
constexpr uint32_t kMaxSpecialHigh = 2;

// The kind a control page's spare writer is told.
enum PcbPageKind : uint8_t {
  kKindUlockpch = 0,
  kKindBlank = 1,
  kKindLockpchd = 2,
  kKindUnlockedMap = 3,
  kKindLockedMap = 4,
};

// Lines the host receives with the family's errors.
constexpr uint16_t kLineUnlocked = 251;
constexpr uint16_t kLineRbaCount = 253;
constexpr uint16_t kLineReserve = 255;
constexpr uint16_t kLineRbaStart = 281;
constexpr uint16_t kLineUbaStart = 285;
constexpr uint16_t kLineOsStart = 289;
constexpr uint16_t kLineOsCount = 290;
constexpr uint16_t kLineLayoutImage = 301;
constexpr uint16_t kLineLayoutUba = 303;
constexpr uint16_t kLineLayoutRbaSize = 305;
constexpr uint16_t kLineLayoutRbaEnd = 307;
constexpr uint16_t kLineLayoutUbaInRba = 309;
constexpr uint16_t kLineLayoutBelowUba = 311;
constexpr uint16_t kLineLayoutOverlap = 313;
constexpr uint16_t kLineOverflow = 412;
constexpr uint16_t kLineEffective = 511;

constexpr BadBlockMgr::ParamRecord kUnlockedStart{"Unlocked area: Start block", BadBlockMgr::kParamMissing,
                                                  kLineUnlocked};
constexpr BadBlockMgr::ParamRecord kRbaCount{BadBlockMgr::m_spec_func_RBA_size, BadBlockMgr::kParamMissing,
                                             kLineRbaCount};
constexpr BadBlockMgr::ParamRecord kRbaStart{BadBlockMgr::m_spec_func_RBA_start, BadBlockMgr::kParamMissing,
                                             kLineRbaStart};
constexpr BadBlockMgr::ParamRecord kUbaStart{BadBlockMgr::m_spec_func_UBA_start, BadBlockMgr::kParamMissing,
                                             kLineUbaStart};

// The areas of one layout, in blocks.
struct Areas {
  uint32_t uba = 0;        // first block of the user block area
  uint32_t rba_start = 0;  // first block of the reserved area
  uint32_t rba_count = 0;  // blocks of the reserved area
  uint32_t unlocked = 0;   // first block of the unlocked partition (the locked bound)
  uint32_t data_blocks = 0;
};

// "RBA area: Number of blocks" as the reserve the base sizes its lists from: count - specials. A count that holds
// fewer than `specials` blocks or more than the device raises 553 at kLineReserve before the reserve is touched.
uint32_t ReserveOf(const BadBlockMgr& mgr, uint32_t count, uint32_t specials, uint32_t dev_blocks);

// Initialize, before the base's: "Unlocked area: Start block" into a->unlocked, then "RBA area: Number of blocks"
// as the reserve (ReserveOf).
uint32_t ReadReserve(const BadBlockMgr& mgr, Areas* a, uint32_t specials, uint32_t dev_blocks);
// "RBA area: Start block" and "RBA area: Number of blocks", posted "m_usRBAStartNo=.., m_usRBABlkAmount=..";
// "UBA area: Start block", posted "m_usUBAStartNo=..".
void ReadRbaUba(const BadBlockMgr& mgr, FlashProgAPI* api, Areas* a);
// Posts "m_UnlockedAreaStartBlk=..".
void PostUnlocked(FlashProgAPI* api, const Areas& a);
// The reserve again (a count that changed since the first read), the layout checks, the data blocks.
void CheckAreas(const BadBlockMgr& mgr, Areas* a, uint32_t specials, uint32_t img_blocks, uint32_t dev_blocks);

// The family's layout checks in their order; the first that holds raises 553 with its text. Sums in 64 bits.
void CheckLayout(const BadBlockMgr& mgr, const Areas& a, uint32_t img_blocks, uint32_t dev_blocks);
// The data blocks of the layout: the image below the RBA, from the UBA start on.
uint32_t DataBlocks(const Areas& a, uint32_t img_blocks);
// The physical block of data block log (UBA start + log, past the RBA when it lies below), before replacement;
// at or beyond the device 553 "effective block number exceeds device size".
uint32_t DataBlock(const BadBlockMgr& mgr, const Areas& a, uint32_t log, uint32_t dev_blocks);
// The replacement the socket's list gives block p, else p.
uint32_t Replaced(const BadBlockMgr& mgr, unsigned dut, uint32_t p);

// ---- The replacement planner ----

struct PlanShape {
  uint32_t low;           // special blocks up from the RBA start (at most kMaxSpecialLow)
  uint32_t high;          // special blocks down from the last device block (at most kMaxSpecialHigh)
  uint32_t locked_bound;  // bad blocks below it are replaced downward, those above it upward
  uint32_t rba_start;
  uint32_t dev_blocks;
};
// One socket's special blocks: low[0] lowest, high[0] the last good block of the device.
struct SpecialBlocks {
  uint32_t low[kMaxSpecialLow] = {};
  uint32_t high[kMaxSpecialHigh] = {};
};
// Chooses the special blocks of socket dut and writes each entry's replacement into its second word (an entry
// below kept_below gets none: 0); false when the upward and downward cursors met (some block would be handed out
// twice).
bool PlanReplacements(const PlanShape& shape, BadBlockMgr& mgr, unsigned dut, uint32_t kept_below,
                      SpecialBlocks* out);

// The map check of a socket's n list entries: above limit the socket fails ("Map table is too small for <n>
// blocks on DUT<dut + 1> \n"; *stop set when the host said stop) and the check is false.
bool MapHolds(BadBlockMgr& mgr, unsigned dut, uint32_t n, uint32_t limit, const BadBlockMgr::SocketFailure& how,
              bool* stop);

// The page sizes the control pages are laid out for, by main-area words: 256 raises 552 "Under development." at
// no_spare, any other than 512, 1024 and 2048 (traced) 552 "Not defined spare area." at not_defined; then, but for
// 512 words when small_pages_too, a page that is not four 512-byte sectors with their 16-byte chunks raises 552 at
// four_sector.
struct PageLines {
  uint16_t no_spare, not_defined, four_sector;
};
void RequireControlPage(const BadBlockMgr& mgr, uint32_t page_words, uint32_t spare_words, uint32_t word_bytes,
                        bool small_pages_too, const PageLines& lines);
// Swaps the bytes of every 16-bit word of buf.
void SwapBytePairs(uint8_t* buf, uint32_t bytes);

// ---- On-flash formats ----

// PcbHeaderPage over 20 bytes: the 8-byte magic, version 1, the block (low 16 bits), eight zeros (LE).
void WritePcbHeader(uint8_t* main, const char* magic, uint32_t block);
// PcbMapSector(s) at main: per sector FE FC 01 00 and up to 127 entries (bad block, replacement - rba_start; LE,
// low 16 bits) of the listed blocks in [lo, hi), in list order, the rest 0xFF. Returns the entries written.
uint32_t WritePcbMap(uint8_t* main, uint32_t sectors, const BadBlockMgr::BadBlkTable* list, uint32_t n, uint32_t lo,
                     uint32_t hi, uint32_t rba_start);
// An empty map sector: 0xFF but the first four bytes of `map`.
void WriteEmptyMapSector(uint8_t* sector, const uint8_t* map);
// GbbmSpare16 over the first 16 spare bytes: the page address (kinds 0, 2, 3; none for 4), FE, FF FF, the
// EccGen3 code of the page's first 512 bytes, 00 00, FF; kind 1 untouched.
void WriteGbbmSpare16(uint8_t* spare, const uint8_t* page, PcbPageKind kind, uint32_t page_addr);
// GbbmSpareLarge: spare bytes 0-7 FF FF FF FF FF FE FF FF.
void WriteGbbmSpareLarge(uint8_t* spare);
// The four-sector page: sector k (512 bytes) and its 16-byte spare chunk.
void PutSector(uint8_t* page, uint32_t k, const uint8_t* sector);
void PutChunk(uint8_t* page, uint32_t k, const uint8_t* chunk);
inline const uint8_t* Sector(const uint8_t* page, uint32_t k) { return page + k * kSectorBytes; }
inline const uint8_t* Chunk(const uint8_t* page, uint32_t k) { return page + kFourSectorMain + k * kChunkBytes; }

// The GBBM2 special blocks of a socket, in their logical order after the data blocks: UPCB#1 and UPCB#2 the two
// lowest good blocks of the RBA, the LPCB the last good block of the device.
enum Gbbm2Special : uint32_t { kUpcb1 = 0, kUpcb2 = 1, kLpcb = 2 };

// ---- The v2.2 layouts ----

// The six special blocks of a socket, in their logical order after the data blocks: two blank blocks and two
// UPCBs, the four lowest good blocks of the RBA; the first LPCB the last good block of the device, the second
// the next good block below it.
enum SixSpecial : uint32_t {
  kFirstBlank = 0,
  kSecondBlank = 1,
  kFirstUpcb = 2,
  kSecondUpcb = 3,
  kFirstLpcb = 4,
  kSecondLpcb = 5,
};
constexpr uint32_t kSixSpecials = 6;
// The planner's shape of the six: four low, two high.
inline PlanShape SixShape(const Areas& a, uint32_t dev_blocks) {
  return PlanShape{4, 2, a.unlocked, a.rba_start, dev_blocks};
}
inline uint32_t SixBlock(const SpecialBlocks& s, SixSpecial k) { return k < 4 ? s.low[k] : s.high[k - 4]; }

// XsrPartInfoPage: "XSRPARTI", the version, the entry count, then 16-byte entries (ID, attribute, start,
// length; all LE), 0xFF behind. At most kXsrEntries entries fill the sector.
constexpr uint32_t kXsrVersion22 = 0x00011000;
constexpr uint32_t kXsrEntries = 31;
struct XsrPartInfoEntry {
  uint32_t id = 0;
  uint32_t attr = 0;
  uint32_t start = 0;
  uint32_t length = 0;
};
// Writes min(n, kXsrEntries) entries and that count.
void WriteXsrPartInfo(uint8_t* sector, uint32_t version, const XsrPartInfoEntry* entries, uint32_t n);

// EpiaPage: EPIAID and EPIASize (LE32), then the two 252-byte text fields.
constexpr uint32_t kEpiaTextBytes = 252;
void WriteEpia(uint8_t* sector, uint32_t id, uint32_t size, const uint8_t* texts /* 2 x kEpiaTextBytes */);

// Gbbm22SpareChunk of a 512-byte sector: FF FF FF FF FF FE FF FF, the complemented EccGen3 code of the sector,
// five 0xFF.
void WriteGbbm22Chunk(uint8_t* chunk, const uint8_t* sector);

}  // namespace rba
