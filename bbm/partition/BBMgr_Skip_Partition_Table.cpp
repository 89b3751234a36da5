// Scheme "Skip in Partitions with Table": blocks mapped in pairs (an even block and the odd one after it), a pair
// holding a bad block skipped whole. Partition 0 (blocks 0 .. tS - 1, never programmed) and partition 1 (tS ..
// N - F - 1) each from their own first block, the free pairs behind partition 1 recorded. The image's pages of
// the first eight blocks of partition 1 are rewritten per socket with the physical blocks of the table pairs,
// of the data pairs and of the free pairs and the socket's block counts; every rewritten sector gets a fresh
// t = 8 BCH code over GF(2^13) in spare bytes 3..15.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "bbm/Scheme.h"
#include "codec/Bch13Ecc.h"
#include "platform/Kernel.h"

class BBMgr_Skip_Partition_Table : public SchemeOf<BBMgr_Skip_Partition_Table, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{183, "Skip in Partitions with Table",
                                            "bbm/partition/BBMgr_Skip_Partition_Table.cpp"};
  static constexpr uint16_t kLineNoMemory = 58;
  static constexpr uint16_t kLineOddFree = 77;
  static constexpr uint16_t kLineAreas = 80;
  static constexpr uint16_t kLineSmallPage = 88;
  static constexpr BadBlockMgr::ParamRecord kTableStart{"SPWT:Table Partition Start Block", kParamOptional, 0,
                                                        kRangeUnchecked, 0, nullptr, 64};
  static constexpr BadBlockMgr::ParamRecord kTableBlocks{"SPWT:Table Partition Block Number", kParamOptional, 0,
                                                         kRangeUnchecked, 0, nullptr, 3776};
  static constexpr BadBlockMgr::ParamRecord kDataStart{"SPWT:Data Partition Start Block", kParamOptional, 0,
                                                       kRangeUnchecked, 0, nullptr, 112};
  static constexpr BadBlockMgr::ParamRecord kFreeBlocks{"SPWT:Free Block Numer", kParamOptional, 0, kRangeUnchecked,
                                                        0, nullptr, 208};
  // The table page's fields (byte offsets from the start of the page).
  static constexpr uint32_t kTablePages = 8;      // blocks tS .. tS + 7
  static constexpr uint32_t kFixedAt = 12;        // 24 entries: logical 64, 66, ..., 110
  static constexpr uint32_t kFixedFirst = 64;
  static constexpr uint32_t kFixedCount = 24;
  static constexpr uint32_t kRowAt = 1208;        // even pages: 8 data pairs of row R
  static constexpr uint32_t kOddRowAt = 16;       // odd pages: the same 8
  static constexpr uint32_t kRowPairs = 8;
  static constexpr uint32_t kOwnPairAt = 1804;
  static constexpr uint32_t kFreeCountAt = 2256;
  static constexpr uint32_t kFreeListAt = 2260;
  static constexpr uint32_t kUsableAt = 3284;
  static constexpr uint32_t kBadPairsAt = 3288;
  static constexpr uint32_t kFieldsEnd = kBadPairsAt + 4;
  static constexpr uint32_t kRowsQ = 236;  // Q = 236 - 3 x (pages per block / 2)
  static constexpr uint32_t kSector = 512;
  static constexpr uint32_t kSectorSpare = 16;
  static constexpr uint32_t kMessageSpare = 3;
  static constexpr uint32_t kEccBytes = 13;
  static constexpr uint32_t kEvenSectors[4] = {0, 2, 3, 6};

  using SchemeOf::SchemeOf;
  ~BBMgr_Skip_Partition_Table() override {
    m_map.Release();
    for (uint8_t*& page : m_page_buf_p) HostFree(page);
  }

  void Initialize() override {
    if (!m_map.Allocate(m_flashapi_p, m_dev_blocks))
      Raise(kErrParam, kLineNoMemory, "No enough memory for the block maps");
    for (uint8_t*& page : m_page_buf_p)
      if (page == nullptr) page = HostAllocOf<uint8_t>(m_page_sz_bytes, "a table page", kLineNoMemory);
    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = ParamValue(kTableStart);
    m_dwDevPartitionLen[1] = ParamValue(kTableBlocks);
    m_data_start = ParamValue(kDataStart);
    m_free_blocks = ParamValue(kFreeBlocks);
    for (unsigned i = 0; i < 2; ++i) {
      char msg[160] = "";
      TextAppend(msg, sizeof msg,
                 "Partition %d nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = 0x%X\n",
                 static_cast<int>(i), static_cast<unsigned>(m_dwDevPartitionSt[i]),
                 static_cast<unsigned>(m_dwDevPartitionLen[i]), static_cast<unsigned>(m_free_blocks),
                 static_cast<unsigned>(m_data_start));
      m_flashapi_p->EvtLogPost(msg);
    }
    CheckLayout();
    for (uint32_t b = 0; b < m_dwDevPartitionSt[1]; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    m_flashapi_p->SectorSelectCommit();
    BadBlockMgr::Initialize();
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_map.Translate(log, phys);
    return 0;
  }
  uint32_t NumBlocksProgGet() override {
    const uint32_t limit = m_dev_blocks - m_free_blocks;
    return m_img_blocks < limit ? m_img_blocks : limit;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  int PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
    DATA_MODE_E mode = DATA_MODE_SHARED;
    uint8_t* data[kSockets] = {};
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    dst = data[0];
    return result;
  }
  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (MapBlocks()) return true;
    // Both blocks of every pair from tS on that holds a bad block.
    for (unsigned d = 0; d < kSockets; ++d) {
      m_bad_pair_blocks[d] = 0;
      for (uint64_t b = m_dwDevPartitionSt[1]; b < m_dev_blocks; b += 2)
        if (PairHoldsBad(d, b)) m_bad_pair_blocks[d] += 2;
      m_usable_blocks[d] = m_dev_blocks - m_dwDevPartitionSt[1] - m_bad_pair_blocks[d];
    }
    return false;
  }

  // The t = 8 code of 515 bytes: the 512 main bytes in swapped pairs, then bytes 514, 513, 512, each from bit 0.
  static void Ecc_13B_BCH(const uint8_t* message, uint8_t* out) {
    const codec::Bch13Ecc& code = codec::Bch13Ecc::T8();
    codec::Bch13Ecc::Register reg;
    code.Feed(reg, message, kSector, {codec::Bch13Ecc::ByteOrder::kSwappedPairs, true, false});
    code.Feed(reg, message + kSector, kMessageSpare, {codec::Bch13Ecc::ByteOrder::kReversed, true, false});
    const codec::Poly128 r = code.Remainder(reg);
    for (uint32_t j = 0; j < kEccBytes; ++j) {
      out[j] = 0;
      for (unsigned i = 0; i < 8; ++i)
        if (r.Bit(8 * j + i)) out[j] = static_cast<uint8_t>(out[j] | (1u << i));
    }
  }

  uint32_t UsableBlocks(unsigned d) const { return m_usable_blocks[d]; }
  uint32_t BadPairBlocks(unsigned d) const { return m_bad_pair_blocks[d]; }
  uint32_t FreePairs(unsigned d) const { return m_free_pairs[d]; }

 private:
  void CheckLayout();
  bool MapBlocks();
  // Block b or b + 1 is listed bad on socket d.
  bool PairHoldsBad(unsigned d, uint64_t b) const {
    return b + 1 < kNoBlock && (Listed(d, static_cast<uint32_t>(b)) || Listed(d, static_cast<uint32_t>(b + 1)));
  }
  // The pair skip of one area: logical [log, log_end) from physical phys; the physical block after the last pair.
  uint64_t MapPairs(unsigned d, uint32_t log, uint32_t log_end, uint64_t phys, bool free_area);
  uint32_t Entry(unsigned d, uint64_t log) const {
    return log < m_dev_blocks ? m_map[d][log] : BlockMap::kUnmapped;
  }
  static void UpdateInfo(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = 0;
    at[3] = 0;
  }
  int64_t RowsQ() const { return int64_t(kRowsQ) - 3 * int64_t(m_pages_per_blk / 2); }
  void Recode(uint8_t* page, uint32_t sector) const {
    uint8_t message[kSector + kMessageSpare];
    uint8_t* spare = page + m_mainarea_sz_bytes + kSectorSpare * sector;
    std::memcpy(message, page + kSector * sector, kSector);
    std::memcpy(message + kSector, spare, kMessageSpare);
    Ecc_13B_BCH(message, spare + kMessageSpare);
  }
  void BuildPage(unsigned d, uint32_t blk, uint32_t page, const uint8_t* image);

  BlockMap m_map;
  uint8_t* m_page_buf_p[kSockets] = {};
  uint32_t m_dwDevPartitionSt[2] = {0, 64};
  uint32_t m_dwDevPartitionLen[2] = {0, 3776};
  uint32_t m_data_start = 112;
  uint32_t m_free_blocks = 208;
  uint32_t m_usable_blocks[kSockets] = {};
  uint32_t m_bad_pair_blocks[kSockets] = {};
  uint32_t m_free_pairs[kSockets] = {};
};

// Pairs start on even blocks; the areas lie in order inside the device: reserved 0 .. tS - 1, the eight table
// blocks and the rest of the table area tS .. dS - 1, data dS .. N - F - 1 (partition 1 of L blocks ends there at
// the latest), free N - F .. N - 1. The table page's fields must fit the page.
void BBMgr_Skip_Partition_Table::CheckLayout() {
  const uint64_t ts = m_dwDevPartitionSt[1], len = m_dwDevPartitionLen[1], ds = m_data_start, f = m_free_blocks;
  if (f % 2 != 0)
    RaiseF(kErrParam, kLineOddFree, "\"SPWT:Free Block Numer\" must be even (%" PRIu64 ")", f);
  if (ts % 2 != 0 || ts + kTablePages > ds || f >= m_dev_blocks || ds >= m_dev_blocks - f || len == 0 ||
      ts + len > m_dev_blocks - f)
    RaiseF(kErrParam, kLineAreas,
           "SPWT areas overlap or leave the device (table start %" PRIu64 ", table blocks %" PRIu64
           ", data start %" PRIu64 ", free blocks %" PRIu64 ", device blocks %" PRIu32 ")",
           ts, len, ds, f, m_dev_blocks);
  const uint32_t sectors = m_mainarea_sz_bytes / kSector;
  uint64_t need = kFieldsEnd;
  if (RowsQ() >= 1 && uint64_t(RowsQ()) <= m_pages_per_blk / 2) need = std::max<uint64_t>(need, kFreeListAt + 2 * f);
  if (m_page_sz_bytes < need || sectors <= kEvenSectors[2] || m_spare_sz_bytes < kSectorSpare * sectors)
    RaiseF(kErrParam, kLineSmallPage,
           "The table page needs %" PRIu64 " bytes with 16 spare bytes per 512-byte sector (%" PRIu32 " + %" PRIu32
           " bytes)",
           need, m_mainarea_sz_bytes, m_spare_sz_bytes);
}

uint64_t BBMgr_Skip_Partition_Table::MapPairs(unsigned d, uint32_t log, uint32_t log_end, uint64_t phys,
                                              bool free_area) {
  uint32_t* map = m_map[d];
  for (; log < log_end; log += 2, phys += 2) {
    while (PairHoldsBad(d, phys)) phys += 2;
    if (free_area && phys >= m_dev_blocks) break;
    map[log] = phys < m_dev_blocks ? static_cast<uint32_t>(phys) : BlockMap::kUnmapped;
    if (log + 1 < m_dev_blocks) map[log + 1] = phys + 1 < m_dev_blocks ? static_cast<uint32_t>(phys + 1) : BlockMap::kUnmapped;
    if (free_area) ++m_free_pairs[d];
  }
  return phys;
}

bool BBMgr_Skip_Partition_Table::MapBlocks() {
  const uint32_t ts = m_dwDevPartitionSt[1], free_start = m_dev_blocks - m_free_blocks;
  for (unsigned d = 0; d < kSockets; ++d) {
    m_map.Clear(d);
    m_free_pairs[d] = 0;
    MapPairs(d, 0, ts, 0, false);
    const uint64_t after = MapPairs(d, ts, free_start, ts, false);
    const uint32_t last = Entry(d, uint64_t(ts) + m_dwDevPartitionLen[1] - 1);
    if (last >= m_dev_blocks) {
      char msg[80] = "";
      TextAppend(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", 1,
                 static_cast<int>(SocketNumChange(d + 1)));
      dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", static_cast<int>(m_dev_blocks),
                static_cast<int>(m_dev_blocks), static_cast<int>(last));
      dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n",
                static_cast<int>(ts + m_dwDevPartitionLen[1]));
      // Every socket is checked, a socket the host has taken out too.
      SocketFailure how;
      how.even_when_out = true;
      if (FailSocket(d, msg, how)) return true;
      continue;
    }
    MapPairs(d, free_start, m_dev_blocks, after, true);
  }
  return false;
}

int BBMgr_Skip_Partition_Table::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                            ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  const uint32_t ts = m_dwDevPartitionSt[1];
  if (blk < ts || blk >= ts + kTablePages) return result;
  const uint32_t k = (blk - ts) / 2, m = page / 2;
  if (k == kTablePages / 2 - 1 && int64_t(m) >= RowsQ()) return result;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned d = 0; d < kSockets; ++d) {
    BuildPage(d, blk, page, image);
    data[d] = m_page_buf_p[d];
  }
  return result;
}

void BBMgr_Skip_Partition_Table::BuildPage(unsigned d, uint32_t blk, uint32_t page, const uint8_t* image) {
  uint8_t* out = m_page_buf_p[d];
  std::memcpy(out, image, m_page_sz_bytes);
  const uint32_t ts = m_dwDevPartitionSt[1];
  const uint32_t k = (blk - ts) / 2, m = page / 2;
  const uint64_t row = uint64_t(k) * (m_pages_per_blk / 2) + m;
  const uint64_t row_first = m_data_start + 16 * row;
  if (page % 2 != 0) {
    for (uint32_t i = 0; i < kRowPairs; ++i) UpdateInfo(out + kOddRowAt + 4 * i, Entry(d, row_first + 2 * i));
    Recode(out, 0);
    return;
  }
  for (uint32_t i = 0; i < kFixedCount; ++i) UpdateInfo(out + kFixedAt + 4 * i, Entry(d, kFixedFirst + 2 * i));
  for (uint32_t i = 0; i < kRowPairs; ++i) UpdateInfo(out + kRowAt + 4 * i, Entry(d, row_first + 2 * i));
  UpdateInfo(out + kOwnPairAt, Entry(d, blk & ~1u));
  UpdateInfo(out + kUsableAt, m_usable_blocks[d]);
  UpdateInfo(out + kBadPairsAt, m_bad_pair_blocks[d]);
  const uint32_t sectors = m_mainarea_sz_bytes / kSector;
  if (k == kTablePages / 2 - 1 && int64_t(m) == RowsQ() - 1) {
    const uint32_t c = m_free_pairs[d];
    UpdateInfo(out + kFreeCountAt, c);
    for (uint32_t i = 0; i < c; ++i)
      UpdateInfo(out + kFreeListAt + 4 * i, Entry(d, uint64_t(m_dev_blocks) - m_free_blocks + 2 * i));
    for (uint32_t s = 0; s < sectors; ++s) Recode(out, s);
    return;
  }
  for (uint32_t s : kEvenSectors)
    if (s < sectors) Recode(out, s);
}

BB_SCHEME_REGISTER(BBMgr_Skip_Partition_Table)
