// Scheme "WSP NAND Training": the image stays at its own block numbers; the last "Bad Block Table Size" + 2 blocks
// form the reserved area. Its lower blocks take, in ascending order, the data of each socket's bad blocks below
// it; the socket's two highest good blocks (logical N - 1 and N - 2) carry its tables on top of the image pages:
// page 0 bytes 12..13 the next free reserve block, page 3 the bit mask of good blocks, pages 4.. the list of
// replaced blocks (16-bit little-endian numbers, the rest FF), with a Hamming code per 256-byte chunk in the spare
// area of those pages.
#include <cinttypes>

#include "bbm/Scheme.h"
#include "codec/ByteOrder.h"
#include "codec/HammingVariants.h"
#include "platform/Kernel.h"

class BBMgr_MTK_WSP : public SchemeOf<BBMgr_MTK_WSP, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{148, "WSP NAND Training", "bbm/partition/BBMgr_MTK_WSP.cpp"};
  static constexpr uint16_t kLineTableSize = 96, kLineTableSizeRange = 97;
  static constexpr uint16_t kLineMaskSize = 99, kLineMaskSizeRange = 100;
  static constexpr uint16_t kLineBuffers = 112;
  static constexpr uint16_t kLineImageBlocks = 118, kLineUbaBeyond = 120, kLineRbaBeyond = 122;
  static constexpr uint16_t kLineRbaNotAtEnd = 124, kLineUbaInRba = 126;
  static constexpr uint16_t kLineTranslate = 211, kLineEffective = 216, kLinePageRange = 240;
  static constexpr BadBlockMgr::ParamRecord kTableSize{
      "Bad Block Table Size", kParamMissing, kLineTableSize, kRangeInvalidSetting, kLineTableSizeRange,
      ": the reserved area and the table pages must fit the device and the block"};
  static constexpr BadBlockMgr::ParamRecord kMaskSize{"Bit Mask Table Size",   kParamMissing,
                                                      kLineMaskSize,           kRangeInvalidSetting,
                                                      kLineMaskSizeRange,      ": more than the main area holds"};
  static constexpr uint32_t kFirstTablePage = 4;
  static constexpr uint32_t kMaskPage = 3;
  static constexpr uint32_t kNextReserveAt = 12;
  static constexpr uint32_t kChunkBytes = 256;
  static constexpr uint32_t kSmallPageWords = 512;

  using SchemeOf::SchemeOf;
  ~BBMgr_MTK_WSP() override {
    for (unsigned d = 0; d < kSockets; ++d) {
      delete[] m_bbTable[d];
      delete[] m_bitMaskTable[d];
      delete[] m_pageBuf[d];
    }
  }

  void Initialize() override {
    const uint32_t half = m_mainarea_sz_bytes / 2;
    const uint32_t table_pages = m_pages_per_blk > kFirstTablePage ? m_pages_per_blk - kFirstTablePage : 0;
    uint64_t most = uint64_t(table_pages) * half;
    if (m_dev_blocks < 2) most = 0;
    else if (most > m_dev_blocks - 2) most = m_dev_blocks - 2;
    m_usBBTSize = ParamValue(kTableSize, static_cast<uint32_t>(most));
    dbgprintf("m_usBBTSize = %d\n", static_cast<int>(m_usBBTSize));
    m_usBitMaskSize = ParamValue(kMaskSize, m_mainarea_sz_bytes);
    dbgprintf("m_usBitMaskSize = %d\n", static_cast<int>(m_usBitMaskSize));
    m_dwRBASize = m_usBBTSize + 2;
    m_dwRBAStartNo = m_dev_blocks - m_dwRBASize;
    m_dwUBAStartNo = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    for (unsigned d = 0; d < kSockets; ++d) {
      if (m_bbTable[d] == nullptr) m_bbTable[d] = NewBuffer(m_usBBTSize, 0xFF, "the bad block table", kLineBuffers);
      if (m_bitMaskTable[d] == nullptr)
        m_bitMaskTable[d] = NewBuffer(m_usBitMaskSize, 0xFF, "the bit mask table", kLineBuffers);
      if (m_pageBuf[d] == nullptr) m_pageBuf[d] = NewBuffer(m_page_bytes, 0xFF, "the table page", kLineBuffers);
    }

    const uint32_t n = m_dev_blocks;
    if (m_img_blocks > n) Raise(kErrParam, kLineImageBlocks, "Image blks exceed device blks");
    if (m_dwUBAStartNo >= n) Raise(kErrParam, kLineUbaBeyond, "UBA area exceeds device size.");
    if (uint64_t(m_dwRBAStartNo) + m_dwRBASize > n) Raise(kErrParam, kLineRbaBeyond, "RBA area exceeds device size.");
    if (m_dwRBAStartNo + m_dwRBASize != n) Raise(kErrParam, kLineRbaNotAtEnd, "RBA area is not at the end of the device");
    if (m_dwRBAStartNo <= m_dwUBAStartNo && m_dwUBAStartNo <= m_dwRBAStartNo + m_dwRBASize)
      Raise(kErrParam, kLineUbaInRba, "UBA start block is in RBA area.");

    // An image shorter than the reserved area leaves no user block (rather than a wrapped count).
    const uint32_t below = m_dwUBAStartNo < m_dwRBAStartNo ? m_dwRBASize + m_dwUBAStartNo : m_dwUBAStartNo;
    m_dwUserBlocks = m_img_blocks > below ? m_img_blocks - below : 0;

    for (uint32_t b = m_dwRBAStartNo; b + 2 < n; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    m_flashapi_p->SectorSelectSet(kSelectProgram, n - 2, 1);
    m_flashapi_p->SectorSelectSet(kSelectProgram, n - 1, 1);
    m_flashapi_p->SectorSelectCommit();
  }

  // User blocks on their own number or its replacement; N - 1 and N - 2 on the socket's table blocks; every other
  // block on none.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    const uint32_t n = m_dev_blocks;
    if (log >= n) Raise(kErrRange, kLineTranslate, nullptr);
    if (log < m_dwUserBlocks) {
      uint64_t e = uint64_t(log) + m_dwUBAStartNo;
      if (m_dwUBAStartNo <= m_dwRBAStartNo && m_dwRBAStartNo <= e) e += m_dwRBASize;
      if (e >= n) Raise(kErrParam, kLineEffective, "effective block number exceeds device size");
      for (unsigned d = 0; d < kSockets; ++d) phys[d] = ReplacementOf(d, static_cast<uint32_t>(e));
      return 0;
    }
    for (unsigned d = 0; d < kSockets; ++d)
      phys[d] = log == n - 1 ? m_dwTableBlk[d][0] : log == n - 2 ? m_dwTableBlk[d][1] : BlockMap::kUnmapped;
    return 0;
  }

  uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
  uint32_t NumBlocksReadGet() override { return m_dev_blocks; }

  // The table blocks always carry their spare area.
  uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page) override {
    return m_prog_spare == 0 && blk < m_dwUserBlocks ? m_page_size : m_page_size + m_spare_size;
  }
  uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page) override {
    return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const uint32_t n = m_dev_blocks;
    if (blk >= n || page >= m_pages_per_blk) Raise(kErrRange, kLinePageRange, nullptr);
    if (blk < m_dwUserBlocks) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk + 2 < n) {
      mode = DATA_MODE_SHARED;
      for (unsigned d = 0; d < kSockets; ++d) data[d] = nullptr;
      return 0;
    }
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const bool mask_page = page == kMaskPage;
    const bool table_page = page >= kFirstTablePage && page < kFirstTablePage + TablePages();
    if (page != 0 && !mask_page && !table_page) return result;
    mode = DATA_MODE_PER_SOCKET;
    const uint8_t* image = data[0];
    for (unsigned d = 0; d < kSockets; ++d) {
      uint8_t* buf = m_pageBuf[d];
      for (uint32_t k = 0; k < m_page_bytes; ++k) buf[k] = image[k];
      if (m_dev_word_size == 2) SwapPairs(buf);
      if (page == 0) {
        bytes::StoreLE16(buf + kNextReserveAt, static_cast<uint16_t>(m_dwNextReserveBlk[d]));
      } else if (mask_page) {
        dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", static_cast<int>(blk), static_cast<int>(page));
        for (uint32_t k = 0; k < m_usBitMaskSize; ++k) buf[k] = m_bitMaskTable[d][k];
      } else {
        dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", static_cast<int>(blk), static_cast<int>(page));
        const uint32_t half = m_mainarea_sz_bytes / 2;
        const uint32_t from = (page - kFirstTablePage) * half;
        const uint32_t len = m_usBBTSize - from < half ? m_usBBTSize - from : half;
        for (uint32_t k = 0; k < len; ++k) buf[k] = m_bbTable[d][from + k];
      }
      if (m_page_size > kSmallPageWords) SpareCode(buf);
      if (m_dev_word_size == 2) SwapPairs(buf);
      data[d] = buf;
    }
    return result;
  }

  bool BadBlocksReadNotify() override {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return CalculateReplacementBlks();
  }

  uint32_t TableBlock(unsigned dut, unsigned i) const { return m_dwTableBlk[dut][i]; }
  uint32_t NextReserveBlock(unsigned dut) const { return m_dwNextReserveBlk[dut]; }
  uint32_t UserBlocks() const { return m_dwUserBlocks; }

 protected:
  // Per socket: the table blocks, a replacement from the reserved area for each bad block below it, the bit mask
  // and the list. A socket whose bad blocks below the area do not fit the list, the bit mask or the pool below
  // the table blocks is failed and its list is left as it was. True when the host answered 0.
  virtual bool CalculateReplacementBlks() {
    for (unsigned d = 0; d < kSockets; ++d) {
      const uint32_t listed = BadBlkEntries(d);
      m_dwTableBlk[d][0] = m_dwTableBlk[d][1] = kNoBlock;
      m_dwNextReserveBlk[d] = m_dwRBAStartNo;
      if (BadBlkListed(d) > m_blk_bad_max) {
        if (FailSocketFor(d, kPoolTooSmall, BadBlkListed(d))) return true;
        continue;
      }
      uint8_t* mask = m_bitMaskTable[d];
      for (uint32_t k = 0; k < m_usBitMaskSize; ++k) mask[k] = 0xFF;
      m_dwTableBlk[d][0] = NthGoodFromTop(d, 0, 0, m_dev_blocks);
      m_dwTableBlk[d][1] = NthGoodFromTop(d, 1, 0, m_dev_blocks);

      uint32_t below = 0;
      bool bit_beyond = false;
      for (uint32_t k = 0; k < listed; ++k) {
        const uint32_t b = BadBlkEntry(d, k).block;
        if (b >= m_dwRBAStartNo) {
          SetBadBlkInfo(d, k, b);
          continue;
        }
        while (Listed(d, m_dwNextReserveBlk[d])) ++m_dwNextReserveBlk[d];
        if (b / 8 < m_usBitMaskSize)
          mask[b / 8] = static_cast<uint8_t>(mask[b / 8] & ~(1u << (b % 8)));
        else
          bit_beyond = true;
        SetBadBlkInfo(d, k, m_dwNextReserveBlk[d]++);
        ++below;
      }
      if (bit_beyond || below > m_usBBTSize / 2 || m_dwTableBlk[d][1] == kNoBlock ||
          m_dwNextReserveBlk[d] - 1 >= m_dwTableBlk[d][1]) {
        if (FailSocketFor(d, kTableOverflow, listed)) return true;
        continue;
      }
      uint8_t* table = m_bbTable[d];
      for (uint32_t k = 0; k < m_usBBTSize; ++k) table[k] = 0xFF;
      uint32_t at = 0;
      for (uint32_t k = 0; k < listed; ++k)
        if (BadBlkEntry(d, k).block < m_dwRBAStartNo) {
          bytes::StoreLE16(table + at, static_cast<uint16_t>(BadBlkEntry(d, k).block));
          at += 2;
        }
    }
    return false;
  }

 private:
  uint32_t TablePages() const {
    const uint32_t half = m_mainarea_sz_bytes / 2;
    return half == 0 ? 0 : (m_usBBTSize + half - 1) / half;
  }

  // A bad block without a replacement (its socket was failed before one was chosen) is on none.
  uint32_t ReplacementOf(unsigned d, uint32_t block) const {
    const uint32_t at = ListedAt(d, block);
    if (at == kNoBlock) return block;
    const uint32_t info = BadBlkEntry(d, at).info;
    return info != 0 ? info : BlockMap::kUnmapped;
  }

  enum Failure { kPoolTooSmall, kTableOverflow };
  // Posts the socket's line (its listed count, DUT d + 1) and reports it, a socket that is out too; true when
  // the host answered 0.
  bool FailSocketFor(unsigned d, Failure failure, uint32_t count) {
    SocketFailure how;
    how.even_when_out = true;
    return FailSocketF(d, how,
                       failure == kPoolTooSmall ? "Reserved block array too small, need:%d blocks on DUT%d \n"
                                                : "Bad block Table overflow : %d bad blocks on DUT%d \n",
                       static_cast<int>(count), static_cast<int>(d + 1));
  }

  // Per 256-byte chunk k of the main area: c1, c2 little-endian at spare byte 8 + 16 x (k / 2) + 4 x (k % 2).
  void SpareCode(uint8_t* buf) const {
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    for (uint32_t k = 0; k < m_mainarea_sz_bytes / kChunkBytes; ++k) {
      const uint32_t at = 8 + 16 * (k / 2) + 4 * (k % 2);
      if (at + 4 > m_spare_sz_bytes) break;
      uint16_t c1 = 0, c2 = 0;
      codec::calculate_ecc_256(buf + k * kChunkBytes, &c1, &c2);
      bytes::StoreLE16(spare + at, c1);
      bytes::StoreLE16(spare + at + 2, c2);
    }
  }
  void SwapPairs(uint8_t* buf) const {
    for (uint32_t k = 0; k + 1 < m_page_bytes; k += 2) {
      const uint8_t t = buf[k];
      buf[k] = buf[k + 1];
      buf[k + 1] = t;
    }
  }

  uint32_t m_usBBTSize = 0;
  uint32_t m_usBitMaskSize = 0;
  uint32_t m_dwRBASize = 0;
  uint32_t m_dwRBAStartNo = 0;
  uint32_t m_dwUBAStartNo = 0;
  uint32_t m_dwUserBlocks = 0;
  uint32_t m_dwTableBlk[kSockets][2] = {{kNoBlock, kNoBlock}, {kNoBlock, kNoBlock}, {kNoBlock, kNoBlock},
                                        {kNoBlock, kNoBlock}};
  uint32_t m_dwNextReserveBlk[kSockets] = {0, 0, 0, 0};
  uint8_t* m_bbTable[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_bitMaskTable[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint8_t* m_pageBuf[kSockets] = {nullptr, nullptr, nullptr, nullptr};
};

BB_SCHEME_REGISTER(BBMgr_MTK_WSP)
