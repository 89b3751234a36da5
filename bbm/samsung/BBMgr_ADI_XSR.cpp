// Scheme 172 "XSR with ADI solution": a boot area in blocks 0-7 (the boot code on its first good blocks, the
// rest padding that is never programmed), the locked partition from block 8, the unlocked one from "Unlocked
// area: Start block", and the reserved area at the end of the device with the six v2.2 special blocks
// (bbm/samsung/ReservedArea.h) and the replacements of the partitions' bad blocks. Boot-area bad blocks get no
// replacement and are in no map. Single-sector maps, XSRPARTI version 0x00010000, the partition run of
// bbm/samsung/XsrPartitionRun.h and its own spare code (GetECC, by byte index).
//
// Page kinds, per socket: 0 ULOCKPCH (naming the second UPCB), 1 XSRPARTI, 2 LOCKPCHD (naming the second LPCB),
// 3 unlocked map, 4 locked map; 5 the empty map sector, one for all sockets.
// Special-block pages on four-sector pages (each chunk copied from the buffer its sector came from):
//   first UPCB  page 0   kind 0, kind 0, 0xFF, 0xFF        page 1   kind 3, kind 3, kind 5, kind 5
//   first LPCB  page 0   kind 2, kind 2, kind 1, kind 1    page 1   kind 4, kind 4, kind 5, kind 5
//   every other page of the six: 0xFF
// On 512-word pages the kind buffers are the pages (8-bit) or are doubled into 1024 main bytes (16-bit).
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bbm/Scheme.h"
#include "bbm/samsung/ReservedArea.h"
#include "bbm/samsung/XsrPartitionRun.h"
#include "codec/NandHammingEcc.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_ADI_XSR : public SchemeOf<BBMgr_ADI_XSR, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{172, "XSR with ADI solution", "bbm/samsung/BBMgr_ADI_XSR.cpp"};

  static constexpr uint32_t kBootBlocks = 8;
  static constexpr uint32_t kSpecials = rba::kSixSpecials;
  static constexpr uint32_t kKinds = 5;
  enum Kind : uint8_t { kUlockpch, kXsrParti, kLockpchd, kUnlockedMap, kLockedMap, kEmptyMap };
  static constexpr uint32_t kXsrVersion = 0x00010000;

  static constexpr uint16_t kLineBootCode = 292;
  static constexpr uint16_t kLineBuffers = 262;
  static constexpr uint16_t kLineLayoutBelow8 = 311;
  static constexpr uint16_t kLineLayoutImageEnd = 308;
  static constexpr uint16_t kLineLayoutBoot = 315;
  static constexpr uint16_t kLineFormat = 380;
  static constexpr uint16_t kLineNoSpare = 362;
  static constexpr uint16_t kLineNotDefined = 366;
  static constexpr uint16_t kLineFourSector = 371;
  static constexpr uint16_t kLineRange = 452;
  static constexpr uint16_t kLinePageRange = 530;
  static constexpr uint16_t kLinePageNoSpare = 560;
  static constexpr uint16_t kLinePageNotDefined = 566;
  static constexpr ParamRecord kBootCode{"BootCode SizeBlock", kParamMissing, kLineBootCode};
  static constexpr ParamRecord kFormat{"Partition Table Format start size", kParamMissing, kLineFormat};

  template <class... Args>
  explicit BBMgr_ADI_XSR(Args... args) : SchemeOf(args...) {
    m_ucDataWidth = static_cast<uint8_t>(m_dev_word_size * 8);
  }
  ~BBMgr_ADI_XSR() override {
    for (auto& kind : m_kind)
      for (auto& buf : kind) delete[] buf;
    for (auto& buf : m_page_buf_p) delete[] buf;
    delete[] m_emptymap_buf_p;
    delete[] m_ff_buf_p;
    dbgprintf("BBMgr_ADI_XSR: dtor\n");
  }

  // The line/column code of 512 bytes: every bit the complement of P(x = v), the parity of the data bits whose
  // byte-index bit x (i0..i8) or bit-in-byte bit x (b0..b2) is v, in pairs (v = 0, v = 1) from bit 0 up:
  //   8-bit:  i2 i3 i4 i5 | i6 i7 i8 b0 | b1 b2 i0 i1      16-bit: i3 i4 i5 i6 | i7 i8 b0 b1 | b2 i0 i1 i2
  static void GetECC(const uint8_t* data, uint8_t* code, uint32_t word_bytes) {
    const hamming::Parities p = hamming::Compute(data, rba::kSectorBytes);
    // Pair order: index bits as 0..8, bit-in-byte bits as 9..11.
    static const uint8_t kOrder8[12] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1};
    static const uint8_t kOrder16[12] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2};
    const uint8_t* order = word_bytes == 2 ? kOrder16 : kOrder8;
    uint32_t bits = 0;
    for (uint32_t k = 0; k < 12; ++k) {
      const uint32_t x = order[k];
      const uint32_t zero = x < 9 ? p.line0 >> x : p.column0 >> (x - 9);
      const uint32_t one = x < 9 ? p.line1 >> x : p.column1 >> (x - 9);
      bits |= ((zero & 1u) ^ 1u) << (2 * k) | ((one & 1u) ^ 1u) << (2 * k + 1);
    }
    code[0] = static_cast<uint8_t>(bits);
    code[1] = static_cast<uint8_t>(bits >> 8);
    code[2] = static_cast<uint8_t>(bits >> 16);
  }

  void Initialize() override {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    InitializePartInfo();
    m_UnlockedAreaStartBlk = ParamValue(rba::kUnlockedStart);
    m_blk_bad_max = rba::ReserveOf(*this, ParamValue(rba::kRbaCount), kSpecials, m_dev_blocks);
    BadBlockMgr::Initialize();
    m_buf_sz = m_dev_word_size * (m_page_size + m_spare_size);
    for (auto& kind : m_kind)
      for (auto& buf : kind) Take(buf);
    for (auto& buf : m_page_buf_p) Take(buf);
    Take(m_ff_buf_p);
    Take(m_emptymap_buf_p);
    m_usRBAStartNo = ParamValue(rba::kRbaStart);
    m_usRBABlkAmount = ParamValue(rba::kRbaCount);
    m_dwBootLoaderBlks = ParamValue(kBootCode);
    char line[128] = "";
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%" PRIu32 ", m_usRBABlkAmount=%" PRIu32
                  " m_dwBootLoaderBlks = %" PRIu32, m_usRBAStartNo, m_usRBABlkAmount, m_dwBootLoaderBlks);
    Post(line);
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%" PRIu32, m_UnlockedAreaStartBlk);
    Post(line);
    CheckLayout();
    m_usDataBlkAmount = m_img_blocks - m_usRBABlkAmount;
    if (m_flashapi_p == nullptr) return;
    for (uint32_t b = m_dwBootLoaderBlks; b < kBootBlocks; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    for (uint32_t b = m_usRBAStartNo; b < m_usRBAStartNo + kSpecials; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 1);
    for (uint32_t b = m_usRBAStartNo + kSpecials; b < m_dev_blocks; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    m_flashapi_p->SectorSelectCommit();
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    if (log >= NumBlocksProgGet()) Raise(kErrRange, kLineRange, nullptr);
    if (log < kBootBlocks) {
      // The boot code's skip translation; a padding block pushed into the partition has no place here.
      for (unsigned d = 0; d < kSockets; ++d) {
        const uint32_t p = SkipFrom(d, log, 0);
        phys[d] = p < kBootBlocks ? p : kNoBlock;
      }
      return 0;
    }
    if (log >= m_usRBAStartNo) {
      for (unsigned d = 0; d < kSockets; ++d) phys[d] = m_blocks[d][log - m_usRBAStartNo];
      return 0;
    }
    for (unsigned d = 0; d < kSockets; ++d) phys[d] = rba::Replaced(*this, d, log);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_usDataBlkAmount + kSpecials; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t) override {
    return m_prog_spare == 0 && blk < m_usDataBlkAmount ? m_page_size : m_page_size + m_spare_size;
  }
  uint32_t NumWordsReadPerPageGet(uint32_t, uint32_t) override {
    return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_blk) Raise(kErrRange, kLinePageRange, nullptr);
    if (blk < m_usDataBlkAmount) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    RequirePageLayout(kLinePageNoSpare, kLinePageNotDefined);
    const uint32_t s = blk - m_usDataBlkAmount;
    if (s <= rba::kSecondBlank) {
      mode = DATA_MODE_SHARED;
      for (unsigned d = 0; d < kSockets; ++d) data[d] = m_ff_buf_p;
      return 0;
    }
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned d = 0; d < kSockets; ++d) data[d] = SpecialPage(d, s, page);
    return 0;
  }

  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (unsigned d = 0; d < kSockets; ++d) {
      const uint32_t j = ListedIn(d, 0, kBootBlocks);
      if (j <= kBootBlocks - m_dwBootLoaderBlks) continue;
      char text[128] = "";
      std::snprintf(text, sizeof text,
                    "There are too many bad blocks in BootLoader Area on the device need:%" PRIu32
                    " blocks of padding on DUT%" PRIu32 " \n",
                    j, SocketNumChange(d + 1));
      stop = FailSocket(d, text) || stop;
    }
    if (stop) return true;
    return PCBBufferGenerate();
  }

  virtual bool PCBBufferGenerate() {
    RequirePageLayout(kLineNoSpare, kLineNotDefined);
    rba::PartsInBlocks(*this, kFormat, m_part_raw, m_partition_num, m_pages_per_blk * m_page_size * m_dev_word_size,
                       m_part_info_p);
    if (CalculateReplacementBlks()) return true;
    bool stop = false;
    for (unsigned d = 0; d < kSockets; ++d) {
      // A socket whose maps cannot be built keeps no control page of an earlier scan.
      for (auto& kind : m_kind) std::memset(kind[d], 0xFF, m_buf_sz);
      const uint32_t n = BadBlkEntries(d);
      if (rba::MapHolds(*this, d, n, rba::kMapSectorEntries, SocketFailure(), &stop)) BuildPages(d, n);
    }
    return stop;
  }

  virtual bool CalculateReplacementBlks() {
    const rba::PlanShape shape{4, 2, m_UnlockedAreaStartBlk, m_usRBAStartNo, m_dev_blocks};
    for (unsigned d = 0; d < kSockets; ++d) {
      // The partitions' entries are planned; boot-area blocks keep no replacement (second word 0).
      rba::SpecialBlocks blocks;
      if (!rba::PlanReplacements(shape, *this, d, kBootBlocks, &blocks))
        Raise(552, rba::kLineOverflow, "RBA table overflow");
      for (uint32_t k = 0; k < kSpecials; ++k) m_blocks[d][k] = rba::SixBlock(blocks, static_cast<rba::SixSpecial>(k));
      dbgprintf(" m_first_UPCB_blk[%u] = %" PRIu32 " m_first_LPCB_blk[%u] = %" PRIu32 "\n", d,
                m_blocks[d][rba::kFirstUpcb], d, m_blocks[d][rba::kFirstLpcb]);
    }
    return false;
  }

 private:
  void Take(uint8_t*& buf) {
    if (buf == nullptr) buf = NewBuffer(m_buf_sz, 0xFF, "the control pages", kLineBuffers);
    std::memset(buf, 0xFF, m_buf_sz);
  }
  void Post(const char* line) const {
    if (m_flashapi_p != nullptr) m_flashapi_p->EvtLogPost(line);
  }

  void InitializePartInfo() {
    m_partition_num = static_cast<uint8_t>(rba::ReadPartitionRun(*this, m_flashapi_p, m_part_raw));
    dbgprintf("m_partition_num = %d\n", static_cast<int>(m_partition_num));
  }

  void CheckLayout() const {
    const uint64_t rba_end = uint64_t(m_usRBAStartNo) + m_usRBABlkAmount;
    rba::ReserveOf(*this, m_usRBABlkAmount, kSpecials, m_dev_blocks);
    struct Check {
      bool holds;
      uint16_t line;
      const char* text;
    };
    // The layout places the LPCBs on the last device block and the special blocks behind the image's data:
    // the RBA ends at both.
    const Check checks[] = {
        {m_img_blocks > m_dev_blocks, rba::kLineLayoutImage, "Image blks exceed device blks"},
        {rba_end > m_dev_blocks, rba::kLineLayoutRbaSize, "RBA area exceeds device size."},
        {rba_end != m_dev_blocks, rba::kLineLayoutRbaEnd, "RBA area is not at the end of the device"},
        {rba_end != m_img_blocks, kLineLayoutImageEnd, "RBA area is not at the end of the image"},
        {m_UnlockedAreaStartBlk < kBootBlocks, kLineLayoutBelow8, "Start of second partition is below UBA start"},
        {m_UnlockedAreaStartBlk >= m_usRBAStartNo, rba::kLineLayoutOverlap,
         "Start of second partition overlaps with RBA area"},
        {m_dwBootLoaderBlks >= kBootBlocks, kLineLayoutBoot, "bootloader block size overlaps with XSR area"},
    };
    for (const Check& c : checks)
      if (c.holds) Raise(kErrParam, c.line, c.text);
  }

  // 512-word pages have a layout of their own here.
  void RequirePageLayout(uint16_t line_no_spare, uint16_t line_not_defined) const {
    rba::RequireControlPage(*this, m_page_size, m_spare_size, m_dev_word_size, true,
                            {line_no_spare, line_not_defined, kLineFourSector});
  }

  uint8_t* Buf(unsigned d, Kind k) const { return k == kEmptyMap ? m_emptymap_buf_p : m_kind[k][d]; }

  void BuildPages(unsigned d, uint32_t n) {
    const BadBlkTable* list = BadBlkList(d);
    rba::WritePcbHeader(Buf(d, kUlockpch), "ULOCKPCH", m_blocks[d][rba::kSecondUpcb]);
    rba::WriteXsrPartInfo(Buf(d, kXsrParti), kXsrVersion, m_part_info_p, m_partition_num);
    rba::WritePcbHeader(Buf(d, kLockpchd), "LOCKPCHD", m_blocks[d][rba::kSecondLpcb]);
    rba::WritePcbMap(Buf(d, kUnlockedMap), 1, list, n, m_UnlockedAreaStartBlk, m_usRBAStartNo, m_usRBAStartNo);
    rba::WritePcbMap(Buf(d, kLockedMap), 1, list, n, kBootBlocks, m_UnlockedAreaStartBlk, m_usRBAStartNo);
    std::memset(m_emptymap_buf_p, 0xFF, m_buf_sz);
    rba::WritePcbMap(m_emptymap_buf_p, 1, list, 0, 0, 0, m_usRBAStartNo);
    for (uint8_t k = kUlockpch; k <= kEmptyMap; ++k) {
      uint8_t* buf = Buf(d, static_cast<Kind>(k));
      SetSpare(buf, buf + m_dev_word_size * m_page_size, static_cast<Kind>(k));
      if (m_dev_word_size == 2 && m_flashapi_p != nullptr && !m_flashapi_p->SysFlagGet(8))
        rba::SwapBytePairs(buf, m_buf_sz);
    }
  }

  void SetSpare(uint8_t* page, uint8_t* spare, Kind k) const {
    if (m_page_size == 512 && m_ucDataWidth == 8) {
      const uint32_t ppb = m_pages_per_blk;
      const uint32_t addr = k == kUlockpch    ? m_usRBAStartNo * ppb
                            : k == kLockpchd  ? (m_dev_blocks - 1) * ppb
                            : k == kUnlockedMap ? m_usRBAStartNo * ppb + 2
                                                : 0;
      const rba::PcbPageKind as = k == kEmptyMap ? rba::kKindLockedMap : static_cast<rba::PcbPageKind>(k);
      rba::WriteGbbmSpare16(spare, page, as, addr);
    } else if (m_page_size == 512) {
      spare[5] = 0xFE;
      spare[21] = 0xFE;
    } else {
      rba::WriteGbbmSpareLarge(spare);
      GetECC(page, spare + 8, m_dev_word_size);
    }
  }

  // Page `page` of special block s (2..5) for socket d.
  uint8_t* SpecialPage(unsigned d, uint32_t s, uint32_t page) {
    const bool upcb = s == rba::kFirstUpcb, lpcb = s == rba::kFirstLpcb;
    if (!upcb && !lpcb) return m_ff_buf_p;
    if (m_page_size == 512 && m_ucDataWidth == 8) {
      if (page < 2) return Buf(d, upcb ? kUlockpch : kLockpchd);
      if (page < 4) return upcb ? m_ff_buf_p : Buf(d, kXsrParti);
      return Buf(d, upcb ? kUnlockedMap : kLockedMap);
    }
    if (m_page_size == 512) {
      Kind k;
      if (page == 0)
        k = upcb ? kUlockpch : kLockpchd;
      else if (page == 1 && lpcb)
        k = kXsrParti;
      else if (page == 2 || page == 3)
        k = upcb ? kUnlockedMap : kLockedMap;
      else
        return m_ff_buf_p;
      uint8_t* out = m_page_buf_p[d];
      std::memcpy(out, Buf(d, k), m_buf_sz);
      std::memcpy(out + rba::kSectorBytes, out, rba::kSectorBytes);
      return out;
    }
    if (page >= 2) return m_ff_buf_p;
    Kind src[4];
    if (page == 0) {
      src[0] = src[1] = upcb ? kUlockpch : kLockpchd;
      src[2] = src[3] = kXsrParti;
    } else {
      src[0] = src[1] = upcb ? kUnlockedMap : kLockedMap;
      src[2] = src[3] = kEmptyMap;
    }
    uint8_t* out = m_page_buf_p[d];
    std::memset(out, 0xFF, m_buf_sz);
    for (uint32_t k = 0; k < rba::kPageSectors; ++k) {
      if (upcb && page == 0 && k >= 2) continue;
      const uint8_t* buf = Buf(d, src[k]);
      rba::PutSector(out, k, buf);
      rba::PutChunk(out, k, buf + rba::kFourSectorMain);
    }
    return out;
  }

  uint8_t m_ucDataWidth = 8;
  uint32_t m_usRBAStartNo = 0, m_usRBABlkAmount = 0, m_usDataBlkAmount = 0;
  uint32_t m_UnlockedAreaStartBlk = 0, m_dwBootLoaderBlks = 0;
  uint8_t m_partition_num = 0;
  rba::XsrPartInfoEntry m_part_raw[rba::kXsrEntries];
  rba::XsrPartInfoEntry m_part_info_p[rba::kXsrEntries];
  uint32_t m_blocks[kSockets][kSpecials] = {};
  uint32_t m_buf_sz = 0;
  uint8_t* m_kind[kKinds][kSockets] = {};
  uint8_t* m_page_buf_p[kSockets] = {};
  uint8_t* m_emptymap_buf_p = nullptr;
  uint8_t* m_ff_buf_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_ADI_XSR)
