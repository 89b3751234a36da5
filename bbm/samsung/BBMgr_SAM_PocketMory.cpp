// Scheme 111 "Samsung PocketMory Filesystem": a chip prepared for the PocketMory file system and its virtual flash
// layer. The device is one, two or four banks; each bank's logical space (End7 + 1 blocks) holds seven partitions
// from user parameters. Per socket and bank:
//   - the TOC (partition 2): its Length2 blocks on the good blocks of [Start2, End2], in order
//   - partition 3 (bank 0 only, device block numbers): on pairs of good blocks up to End3
//   - partitions 4 and 7: bad blocks replaced by reserve blocks Start6 + e, e the block's entry in the context
//     record's replacement table (bbm/samsung/PocketMory.h); a bad reserve block keeps 0xFFFF in its entry
//   - partition 5: the context block, the first good candidate its flags name, page 0 the record
//   - everything else in the bank one to one; a block whose own place is bad or taken gets no mapping, nor does
//     a block behind the bank's partition 7
// A socket is reported when its layout runs short (the TOC, partition 3's pairs, the reserve: more bad blocks in
// partitions 4 and 7 than End6 - Start6, or more than its good blocks take, the context candidates) or when a
// selected image block with data has no block there; bad and handed-out blocks of partitions 5 and 6 hold no
// data the layout keeps.
// Blank image pages are not programmed; the gaps between the partitions are left out of the host's selection.
#include <cstdint>
#include <cstring>

#include "bbm/Scheme.h"
#include "bbm/samsung/PocketMory.h"
#include "codec/ByteOrder.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_SAMSUNG_Pocketmory : public SchemeOf<BBMgr_SAMSUNG_Pocketmory, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{111, "Samsung PocketMory Filesystem",
                                            "bbm/samsung/BBMgr_SAM_PocketMory.cpp", "BBMgr_SAMSUNG_Pocketmory"};

  template <class... Args>
  explicit BBMgr_SAMSUNG_Pocketmory(Args... args) : SchemeOf(args...) {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
  }
  ~BBMgr_SAMSUNG_Pocketmory() override {
    for (unsigned d = 0; d < kSockets; ++d) {
      for (uint8_t*& cxt : m_vfl_cxt_p[d]) HostFree(cxt);
      delete[] m_work_page_p[d];
    }
    delete[] m_ff_page_p;
    delete[] m_state_p;
  }

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    m_block_map.Translate(log, phys);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return m_img_blocks; }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  bool BadBlocksReadNotify() override;

 private:
  static constexpr unsigned kParts = 7;
  static constexpr unsigned kMaxBanks = 4;
  static constexpr uint32_t kFlagPage = 126;
  static constexpr uint32_t kContextSpan = 2 * pocketmory::kCxtFlagCount;
  // Option bits of "PocketMory 1 Option".
  static constexpr uint32_t kOptHalfSpan = 0xF0000000u;
  static constexpr uint32_t kOptBanks = 0x0F000000u;
  static constexpr uint32_t kOptStep = 0x000F0000u;

  // Lines the host receives.
  static constexpr uint16_t kLineParam = 212;
  static constexpr uint16_t kLineEndBeyond = 218;
  static constexpr uint16_t kLinePartition = 236;
  static constexpr uint16_t kLineOverlap = 240;
  static constexpr uint16_t kLineBank = 244;
  static constexpr uint16_t kLineContextSpan = 248;
  static constexpr uint16_t kLineReserveSpan = 252;
  static constexpr uint16_t kLinePage = 256;
  static constexpr uint16_t kLineAlloc = 301;
  static constexpr uint16_t kLineImage = 322;

  // Per-block state of the socket being mapped.
  static constexpr uint8_t kBad = 1;
  static constexpr uint8_t kUsed = 2;

  uint32_t Start(unsigned n) const { return m_dwPartStart[n - 1]; }
  uint32_t End(unsigned n) const { return m_dwPartEnd[n - 1]; }
  uint32_t Length(unsigned n) const { return m_dwPartLength[n - 1]; }
  uint32_t BankBlocks() const { return m_dev_blocks / m_dwTotBankNum; }

  void ReadPartitions();
  void CheckLayout() const;
  void SelectBlocks();
  void AllocateBuffers();

  // 0 when the block is in the socket's bad-block list, else 1.
  uint32_t CheckInitialBad(uint32_t block, unsigned socket) const;
  bool Bad(uint32_t p) const { return (m_state_p[p] & kBad) != 0; }
  bool Free(uint32_t p) const { return m_state_p[p] == 0; }
  void Take(uint32_t log, uint32_t p, unsigned d) {
    m_block_map[d][log] = p;
    m_state_p[p] |= kUsed;
  }

  // Per socket: the records of every bank; false when a bad block of partitions 4 or 7 finds no reserve entry.
  bool MakeVFLCxtLs(unsigned d);
  bool ScanReplaced(uint8_t* cxt, uint32_t bank_phys, uint32_t from, uint32_t to, uint32_t& next, uint32_t& count);
  // What a socket's layout ran short of.
  enum Shortage { kNoShortage, kShortToc, kShortPairs, kShortReserve, kShortContext, kUnplaced };
  // Per socket: the map; the first shortage met.
  Shortage MapBlocks(unsigned d, bool records_ok);
  bool MapReplaced(unsigned d, unsigned b, uint32_t first, uint32_t length);
  // Bad blocks of bank b in its blocks [first, last].
  uint32_t BadIn(uint32_t b, uint32_t first, uint32_t last) const;
  // The first logical block of the banks' layouts, outside partitions 5 and 6, that the host selected, that
  // holds data and that has no block on the socket; kNoBlock when there is none.
  uint32_t UnplacedData(unsigned d) const;
  // The socket's line and its READ report; false when the host answered stop. block: the bad system block
  // (kNoShortage) or the logical block without a place (kUnplaced).
  bool Report(unsigned d, Shortage what, uint32_t block);

  uint32_t m_dwPartStart[kParts] = {};
  uint32_t m_dwPartEnd[kParts] = {};
  uint32_t m_dwPartLength[kParts] = {};
  uint32_t m_dwPartOption[kParts] = {};
  uint32_t m_dwTotBankNum = 1;
  uint32_t m_step = 1;  // P
  uint32_t m_dwBankPhysStart[kMaxBanks] = {};
  uint32_t m_dwBankLogStart[kMaxBanks] = {};
  uint32_t m_dwPad[kParts] = {};

  BlockMap m_block_map;
  uint8_t* m_work_page_p[kSockets] = {};
  uint8_t* m_vfl_cxt_p[kSockets][kMaxBanks] = {};
  uint8_t* m_ff_page_p = nullptr;
  uint8_t* m_state_p = nullptr;  // one byte per device block: kBad, kUsed
};

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
  dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
  BadBlockMgr::Initialize();
  ReadPartitions();
  const uint32_t option = m_dwPartOption[0];
  m_dwTotBankNum = ((option & kOptHalfSpan) != 0 ? 2u : 1u) * ((option & kOptBanks) != 0 ? 2u : 1u);
  m_step = (option & kOptStep) != 0 ? 2u : 1u;
  dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));
  CheckLayout();
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
    m_dwBankPhysStart[b] = b * BankBlocks();
    m_dwBankLogStart[b] = b * (End(7) + 1);
  }
  SelectBlocks();
  AllocateBuffers();
}

void BBMgr_SAMSUNG_Pocketmory::ReadPartitions() {
  static constexpr const char* kFields[] = {"Start", "End", "Length", "Option"};
  for (unsigned n = 1; n <= kParts; ++n) {
    uint32_t* into[] = {&m_dwPartStart[n - 1], &m_dwPartEnd[n - 1], &m_dwPartLength[n - 1], &m_dwPartOption[n - 1]};
    for (unsigned f = 0; f < 4; ++f) {
      char name[40] = "";
      TextAppend(name, sizeof name, "PocketMory %u %s", n, kFields[f]);
      SFValueGetPrivate(name, into[f], kLineParam, SchemeFile());
    }
    // Ends are inclusive: the last block of the device is the highest.
    if (End(n) >= m_dev_blocks) Raise(kErrParam, kLineEndBeyond, "Partition End Address exceeds device size.");
  }
}

void BBMgr_SAMSUNG_Pocketmory::CheckLayout() const {
  for (unsigned n = 1; n <= kParts; ++n)
    if (Start(n) > End(n) || Length(n) > End(n) - Start(n) + 1)
      RaiseF(kErrParam, kLinePartition, "PocketMory %u: Start %u, End %u and Length %u do not fit", n, Start(n),
             End(n), Length(n));
  for (unsigned n = 1; n < kParts; ++n)
    if (End(n) >= Start(n + 1))
      RaiseF(kErrParam, kLineOverlap, "PocketMory partitions %u and %u overlap (End %u, Start %u)", n, n + 1, End(n),
             Start(n + 1));
  if (End(7) >= BankBlocks() || BankBlocks() > pocketmory::kCxtBitmapBlocks)
    RaiseF(kErrParam, kLineBank, "PocketMory 7 End %u does not fit a bank of %u blocks (%u banks)", End(7),
           BankBlocks(), m_dwTotBankNum);
  if (Start(6) - Start(5) > kContextSpan)
    RaiseF(kErrParam, kLineContextSpan, "PocketMory 5 spans %u blocks: the context flags stand for %u",
           Start(6) - Start(5), kContextSpan);
  if (Start(7) - Start(6) > pocketmory::kCxtTableEntries)
    RaiseF(kErrParam, kLineReserveSpan, "PocketMory 6 spans %u blocks: the replacement table holds %u",
           Start(7) - Start(6), pocketmory::kCxtTableEntries);
  if (m_page_size * m_dev_word_size < pocketmory::kCxtBytes)
    RaiseF(kErrParam, kLinePage, "A page of %u main bytes cannot hold the VFL context (%u bytes)",
           m_page_size * m_dev_word_size, pocketmory::kCxtBytes);
}

void BBMgr_SAMSUNG_Pocketmory::SelectBlocks() {
  if (m_flashapi_p == nullptr) return;
  for (int k = static_cast<int>(kParts) - 1; k >= 0; --k) {
    // The gap before partition k + 1 (k = 6: the blocks after partition 7's data).
    uint32_t from, to;  // [from, to)
    if (k == 0) {
      from = 0;
      to = Start(1);
    } else if (k < 6) {
      from = Start(k) + Length(k);
      to = Start(k + 1);
    } else {
      from = Start(7) + Length(7);
      to = End(7) + 1;
    }
    m_dwPad[k] = to - from;
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
      dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b),
                static_cast<int>(m_dwBankLogStart[b]), k, static_cast<int>(m_dwPad[k]));
      for (uint32_t g = from; g < to; ++g) m_flashapi_p->SectorSelectSet(kSelectProgram, m_dwBankLogStart[b] + g, 0);
      m_flashapi_p->SectorSelectSet(kSelectProgram, m_dwBankLogStart[b] + Start(5), 1);
    }
  }
  m_flashapi_p->SectorSelectSet(kSelectProgram, 0, 1);
  m_flashapi_p->SectorSelectCommit();
}

void BBMgr_SAMSUNG_Pocketmory::AllocateBuffers() {
  if (!m_block_map.Allocate(m_flashapi_p, m_dev_blocks))
    RaiseF(kErrParam, kLineAlloc, "No enough memory for the block maps (%u bytes)", m_dev_blocks * 4u);
  for (unsigned d = 0; d < kSockets; ++d) {
    if (m_work_page_p[d] == nullptr) m_work_page_p[d] = NewBuffer(m_page_sz_bytes, 0xFF, "the work page", kLineAlloc);
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
      if (m_vfl_cxt_p[d][b] != nullptr) continue;
      m_vfl_cxt_p[d][b] = static_cast<uint8_t*>(HostAlloc(pocketmory::kCxtBytes, "the VFL context", kLineAlloc));
      std::memset(m_vfl_cxt_p[d][b], 0xFF, pocketmory::kCxtBytes);
    }
  }
  if (m_ff_page_p == nullptr) m_ff_page_p = NewBuffer(m_page_sz_bytes, 0xFF, "the blank page", kLineAlloc);
  if (m_state_p == nullptr) m_state_p = NewBuffer(m_dev_blocks, 0, "the block states", kLineAlloc);
}

uint32_t BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(uint32_t block, unsigned socket) const {
  const BadBlkTable* list = BadBlkList(socket);
  for (uint32_t i = 0; i < BadBlkEntries(socket); ++i)
    if (list[i].block == block) return 0;
  return 1;
}

bool BBMgr_SAMSUNG_Pocketmory::Report(unsigned d, Shortage what, uint32_t block) {
  const int skt = static_cast<int>(SocketNumChange(d + 1));
  char line[96] = "";
  switch (what) {
    case kNoShortage:
      TextAppend(line, sizeof line, "System block is bad, %d bad block in socket %d \n", static_cast<int>(block), skt);
      break;
    case kShortToc:
      TextAppend(line, sizeof line, "Not enough blocks in TOC on DUT%d \n", skt);
      break;
    case kShortPairs:
      TextAppend(line, sizeof line, "Not enough block pairs in partition 3 on DUT%d \n", skt);
      break;
    case kShortReserve:
      TextAppend(line, sizeof line, "Not enough blocks in VFS reserved area on DUT%d \n", skt);
      break;
    case kShortContext:
      TextAppend(line, sizeof line, "No good VFL context block on DUT%d \n", skt);
      break;
    case kUnplaced:
      TextAppend(line, sizeof line, "No good block for the data of block %d on DUT%d \n", static_cast<int>(block),
                 skt);
      break;
  }
  return !FailSocket(d, line);
}

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  const uint16_t active = m_flashapi_p != nullptr ? ActiveDUTMaskGet() : 0x0F;
  uint8_t out = static_cast<uint8_t>(~active & 0x0F);  // absent, or reported by the framework
  for (unsigned d = 0; d < kSockets; ++d) m_block_map.Clear(d);
  for (unsigned d = 0; d < kSockets; ++d) {
    if ((out & (1u << d)) != 0) continue;
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
      if (CheckInitialBad(m_dwBankPhysStart[b], d) != 0) continue;
      out = static_cast<uint8_t>(out | (1u << d));
      if (!Report(d, kNoShortage, m_dwBankPhysStart[b])) return true;
      break;
    }
  }
  for (unsigned d = 0; d < kSockets; ++d) {
    const bool records_ok = MakeVFLCxtLs(d);
    if ((out & (1u << d)) != 0) {
      m_block_map.Clear(d);
      continue;
    }
    Shortage shortage = MapBlocks(d, records_ok);
    const uint32_t unplaced = shortage == kNoShortage ? UnplacedData(d) : kNoBlock;
    if (unplaced != kNoBlock) shortage = kUnplaced;
    if (shortage == kNoShortage) continue;
    m_block_map.Clear(d);
    if (!Report(d, shortage, unplaced)) {
      for (unsigned s = 0; s < kSockets; ++s) m_block_map.Clear(s);
      return true;
    }
  }
  return false;
}

bool BBMgr_SAMSUNG_Pocketmory::ScanReplaced(uint8_t* cxt, uint32_t bank_phys, uint32_t from, uint32_t to, uint32_t& next,
                                        uint32_t& count) {
  const uint32_t reserve = Start(7) - Start(6);
  bool ok = true;
  for (uint32_t r = from; r < to; ++r) {
    if (!Bad(bank_phys + r)) continue;
    ++count;
    pocketmory::MarkBadGroup(cxt, r);
    while (next < reserve && Bad(bank_phys + Start(6) + next)) ++next;
    if (next >= reserve) {
      ok = false;
      continue;
    }
    pocketmory::SetTableEntry(cxt, next++, static_cast<uint16_t>(r));
  }
  return ok;
}

bool BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs(unsigned d) {
  std::memset(m_state_p, 0, m_dev_blocks);
  const BadBlkTable* list = BadBlkList(d);
  for (uint32_t i = 0; i < BadBlkEntries(d); ++i)
    if (list[i].block < m_dev_blocks) m_state_p[list[i].block] = kBad;
  bool ok = true;
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
    uint8_t* cxt = m_vfl_cxt_p[d][b];
    const uint32_t base = m_dwBankPhysStart[b];
    pocketmory::InitContext(cxt, b, Start(7) / m_step);
    uint32_t count = 0;
    for (uint32_t r = Start(6); r < Start(7); ++r)
      if (Bad(base + r)) {
        pocketmory::SetTableEntry(cxt, r - Start(6), pocketmory::kEntryBad);
        ++count;
      }
    uint32_t next = 0;
    ok = ScanReplaced(cxt, base, Start(4), Start(5), next, count) && ok;
    for (uint32_t r = Start(5); r < Start(6); r += m_step) {
      const bool bad = Bad(base + r);
      cxt[pocketmory::kCxtFlags + (r - Start(5)) / 2] = bad ? 1 : 0;
      if (bad) ++count;
    }
    // Partition 7 to the bank's last block, never into the next bank.
    ok = ScanReplaced(cxt, base, Start(7), BankBlocks(), next, count) && ok;
    bytes::StoreLE16(cxt + pocketmory::kCxtBadCount, static_cast<uint16_t>(count));
    bytes::StoreLE16(cxt + pocketmory::kCxtBadUnits, static_cast<uint16_t>(m_step == 2 ? (count + 1) / 2 : count));
  }
  return ok;
}

bool BBMgr_SAMSUNG_Pocketmory::MapReplaced(unsigned d, unsigned b, uint32_t first, uint32_t length) {
  const uint8_t* cxt = m_vfl_cxt_p[d][b];
  const uint32_t base = m_dwBankPhysStart[b];
  const uint32_t reserve = Start(7) - Start(6);
  for (uint32_t r = first; r < first + length; ++r) {
    if (!Bad(base + r)) {
      Take(m_dwBankLogStart[b] + r, base + r, d);
      continue;
    }
    uint32_t e = 0;
    while (e < reserve && (pocketmory::TableEntry(cxt, e) != r || Bad(base + Start(6) + e))) ++e;
    if (e >= reserve) return false;
    Take(m_dwBankLogStart[b] + r, base + Start(6) + e, d);
  }
  return true;
}

BBMgr_SAMSUNG_Pocketmory::Shortage BBMgr_SAMSUNG_Pocketmory::MapBlocks(unsigned d, bool records_ok) {
  // The TOC of each bank on the good blocks of [Start2, End2], in order.
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
    const uint32_t base = m_dwBankPhysStart[b];
    uint32_t r = Start(2);
    for (uint32_t k = 0; k < Length(2); ++k, ++r) {
      while (r <= End(2) && Bad(base + r)) ++r;
      if (r > End(2)) return kShortToc;
      Take(m_dwBankLogStart[b] + Start(2) + k, base + r, d);
    }
  }
  // Partition 3 on pairs of good blocks, in the device's own block numbers.
  uint32_t c = Start(3);
  for (uint32_t k = 0; k < Length(3); ++k) {
    if (k % 2 == 0) {
      while (c + 1 <= End(3) && (Bad(c) || Bad(c + 1))) c += 2;
      if (c + 1 > End(3)) return kShortPairs;
    }
    Take(Start(3) + k, c + k % 2, d);
    if (k % 2 == 1) c += 2;
  }
  // Partitions 4 and 7 with their replacements; the reserve blocks handed out are taken. The file system allows
  // a bank at most End6 - Start6 bad blocks there, whatever the reserve's good blocks could take.
  if (!records_ok) return kShortReserve;
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
    if (BadIn(b, Start(4), End(4)) + BadIn(b, Start(7), End(7)) > End(6) - Start(6)) return kShortReserve;
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
    const uint8_t* cxt = m_vfl_cxt_p[d][b];
    for (uint32_t e = 0; e < Start(7) - Start(6); ++e) {
      const uint16_t v = pocketmory::TableEntry(cxt, e);
      if (v != 0 && v != pocketmory::kEntryBad) m_state_p[m_dwBankPhysStart[b] + Start(6) + e] |= kUsed;
    }
    if (!MapReplaced(d, b, Start(4), Length(4)) || !MapReplaced(d, b, Start(7), Length(7)))
      return kShortReserve;
  }
  // The context block: the first candidate whose flag is 0 (P = 1: the first good block of its pair).
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
    uint8_t* cxt = m_vfl_cxt_p[d][b];
    const uint32_t base = m_dwBankPhysStart[b];
    uint32_t j = 0;
    while (j < pocketmory::kCxtFlagCount && cxt[pocketmory::kCxtFlags + j] != 0) ++j;
    if (j == pocketmory::kCxtFlagCount) return kShortContext;
    bytes::StoreLE32(cxt + pocketmory::kCxtIndex, (j + 3) % 4);
    uint32_t r = Start(5) + 2 * j;
    if (m_step == 1 && Bad(base + r)) ++r;
    Take(m_dwBankLogStart[b] + Start(5), base + r, d);
  }
  // Every other block of a bank's layout on its own place when that is good and free.
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
    for (uint32_t r = 0; r <= End(7); ++r) {
      const uint32_t log = m_dwBankLogStart[b] + r, p = m_dwBankPhysStart[b] + r;
      if (m_block_map[d][log] == kNoBlock && Free(p)) Take(log, p, d);
    }
  return kNoShortage;
}

uint32_t BBMgr_SAMSUNG_Pocketmory::BadIn(uint32_t b, uint32_t first, uint32_t last) const {
  uint32_t n = 0;
  for (uint32_t r = first; r <= last; ++r) n += Bad(m_dwBankPhysStart[b] + r) ? 1 : 0;
  return n;
}

uint32_t BBMgr_SAMSUNG_Pocketmory::UnplacedData(unsigned d) const {
  if (m_flashapi_p == nullptr) return kNoBlock;
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
    for (uint32_t r = 0; r <= End(7); ++r) {
      const uint32_t log = m_dwBankLogStart[b] + r;
      if (m_block_map[d][log] != kNoBlock || (r >= Start(5) && r < Start(7))) continue;
      if (m_flashapi_p->SectorSelectedGet(kSelectProgram, log) && ImageBlockHoldsData(log, m_work_page_p[d], kLineImage)) return log;
    }
  return kNoBlock;
}


int BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                      ImagePageInfo& info) {
  BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  const uint32_t main = m_page_size * m_dev_word_size;
  for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
    const bool flags = blk == m_dwBankLogStart[b] && page == kFlagPage && m_pages_per_blk > kFlagPage;
    const bool context = blk == m_dwBankLogStart[b] + Start(5) && page == 0;
    if (!flags && !context) continue;
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) {
      uint8_t* w = m_work_page_p[d];
      const uint8_t* cxt = m_vfl_cxt_p[d][b];
      std::memset(w, 0xFF, m_page_sz_bytes);
      if (flags) {
        std::memcpy(w, cxt + pocketmory::kCxtFlags, pocketmory::kCxtFlagCount);
      } else {
        std::memset(w, 0x00, main);
        std::memcpy(w, cxt, pocketmory::kCxtBytes);
      }
      pocketmory::MakeSpareData(w, main, w + main, m_page_sz_bytes - main,
                                flags ? pocketmory::kKindFlags : pocketmory::kKindContext);
      data[d] = w;
    }
    return 0;
  }
  if (std::memcmp(data[0], m_ff_page_p, m_page_sz_bytes) == 0) data[0] = nullptr;
  return 0;
}

BB_SCHEME_REGISTER(BBMgr_SAMSUNG_Pocketmory)
