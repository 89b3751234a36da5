// Scheme 152 "BBM ICERA": H header blocks from block 0, each programmed in place with a header page (checksum,
// device size, copy index, the four boot-code copies' first blocks) and the socket's bad-block bitmap; the
// boot-code copies skip-mapped from block H with their spare blocks up to the file-system start; up to five
// file-system partitions, each skip-mapped from its own start with its own spare blocks. The bitmaps can be read
// back as the power-up's bad-block table.
//
// IceraHeaderPage (page 0, u32 little-endian, the rest the image's):
//   0..3    CalculateChecksumI4 of bytes 4..59
//   16..19  device blocks          20..23  copy index
//   24..39  the first block of boot-code copy 0..3 on this socket (skip-mapped from H)
// IceraBadBlockBitmapPage (page 1): bit b % 8 of byte b / 8 set for each listed block b, main otherwise 0x00,
// spare 0xFF.
// Both pages: per 528-byte chunk j of the whole page, spare bytes 8 + 16j, 9 + 16j hold mphalnand_ECCCalculate of
// the chunk (its own two bytes 0 while computed), chunk by chunk. A 16-bit device takes each page pair-exchanged.
#include <cinttypes>
#include <cstring>

#include "bbm/HostTryAlloc.h"
#include "bbm/Scheme.h"
#include "bbm/TablePlacement.h"
#include "codec/ByteOrder.h"
#include "codec/FlashFsEcc.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_ICERA : public SchemeOf<BBMgr_ICERA, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{152, "BBM ICERA", "bbm/filesystem/BBMgr_ICERA.cpp"};

  // Lines the host receives.
  static constexpr uint16_t kLineFsStartRange = 161;
  static constexpr uint16_t kLineHeaderBb = 170;
  static constexpr uint16_t kLineOverlap = 215;
  static constexpr uint16_t kLineFsStart = 226;
  static constexpr uint16_t kLineChunkSpace = 231;
  static constexpr uint16_t kLinePages = 240;
  static constexpr uint16_t kLineImageBlocks = 268;
  static constexpr uint16_t kLineInfo = 276;

  static constexpr uint32_t kPartitions = 5;
  static constexpr uint32_t kChunkBytes = 528;
  static constexpr uint32_t kChunkCodeAt = 8;  // in the spare area, + 16 per chunk
  static constexpr uint32_t kChunkCodeStep = 16;
  static constexpr uint32_t kBootCopyFields = 4;
  static constexpr uint32_t kChecksumFrom = 4;
  static constexpr uint32_t kChecksumBytes = 56;
  // The bitmaps: page 1 of each header block 0..H - 1, no signature; every one read back speaks.
  static constexpr TablePlacement kBitmaps = TablePlacement().With(&TablePlacement::first_page, 1);

  static constexpr ParamRecord kHeaderCopies{"ICERA: Header Copies", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 4};
  static constexpr ParamRecord kBootBlocks{"ICERA: Boot Code Blocks", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 1};
  static constexpr ParamRecord kBootCopies{"ICERA: Boot Code Copies", kParamOptional, 0, kRangeUnchecked, 0, nullptr, 4};
  static constexpr ParamRecord kFsStart{"ICERA: Filesystem Start Block", kParamOptional, 0, kRangeInvalidSetting,
                                        kLineFsStartRange, ", beyond the programmed blocks", 16};
  static constexpr ParamRecord kMaxHeaderBb{"ICERA: Max BB in Header Area"};
  static constexpr const char* SPNAMEs_FILESYSTEMPRTs_START_BLK[kPartitions] = {
      "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block",
      "ICERA: Filesystem 3rd Partition Start Block", "ICERA: Filesystem 4th Partition Start Block",
      "ICERA: Filesystem 5th Partition Start Block"};
  static constexpr const char* SPNAMEs_FILESYSTEMPRTs_DATABLKs[kPartitions] = {
      "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
      "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
      "ICERA: Filesystem 5th Partition Blocks"};

  using SchemeOf::SchemeOf;
  ~BBMgr_ICERA() override {
    for (unsigned s = 0; s < kSockets; ++s) {
      HostFree(m_header_page[s]);
      HostFree(m_bitmap_page[s]);
      HostFree(m_ecc_page[s]);
    }
    HostFree(m_BadBlockInfo_p);
  }

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override {
    const uint32_t below = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < below ? m_img_blocks : below;
  }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  bool BadBlocksReadNotify() override;
  bool BBMDisturbBlankCheck() override { return m_dwMaxBBallowedWithinHeaderArea != 0; }
  BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
  int BB_InitialHandleBBMark() override;
  int BB_TableQueryPage(int index, int& block, int& page) override { return m_bitmaps.QueryPage(index, block, page); }
  int BB_TableAnalyzeResult(int index, uint16_t** buffers) override;
  int BB_TableGetNumPages() override { return static_cast<int>(m_bitmaps.ScanPages()); }
  bool BB_GetBadBlockInfo(uint8_t* table) override;

  // The first valid partition whose data area holds the block, or -1.
  int FindFSPartition(uint32_t block) const;

 private:
  bool Valid(uint32_t k) const { return m_dwFSStartBlock[k] < m_prog_blocks && m_dwFSDataBlocks[k] != 0; }
  uint32_t Chunks() const { return m_page_sz_bytes / kChunkBytes; }
  // The page in the order the chip takes it, from the plain order or back (16-bit: pairs exchanged).
  void BusOrder(uint8_t* page) {
    if (m_dev_word_size == 2) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
  }
  void WriteChunkCodes(uint8_t* page) const;
  // The chunk codes of a bitmap read back hold; a mismatch is logged.
  bool CodesHold(int index, unsigned s, uint8_t* page);
  void TakeBitmap(unsigned s, const uint8_t* page);
  // The socket's budget checks; false when it was reported (stop: the host answered 0).
  bool CheckSocket(unsigned s, bool* stop);

  int32_t m_table_state = -1;
  uint8_t* m_BadBlockInfo_p = nullptr;
  uint32_t m_dwNumHeaderCpy = 4;
  uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;
  uint32_t m_dwBootCodeBlocks = 1;
  uint32_t m_dwBootCodeCopies = 4;
  uint32_t m_dwImageFSStartBlock = 16;
  uint32_t m_dwFSStartBlock[kPartitions] = {};
  uint32_t m_dwFSDataBlocks[kPartitions] = {};
  uint32_t m_dwFSBBMax[kPartitions] = {};
  uint32_t m_dwBootSpareBlocks = 0;
  uint32_t m_prog_blocks = 0;  // NumBlocksProgGet, fixed by Initialize
  uint8_t* m_header_page[kSockets] = {};
  uint8_t* m_bitmap_page[kSockets] = {};
  uint8_t* m_ecc_page[kSockets] = {};
  TableEngine m_bitmaps;
};

void BBMgr_ICERA::Initialize() {
  dbgwrite("BBMgr_ICERA::Initialize ()\n");
  dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
            static_cast<int>(m_mainarea_sz_bytes), static_cast<int>(m_spare_sz_bytes),
            static_cast<int>(m_page_sz_bytes));
  BadBlockMgr::Initialize();
  m_prog_blocks = NumBlocksProgGet();

  m_dwNumHeaderCpy = ParamValue(kHeaderCopies);
  m_dwBootCodeBlocks = ParamValue(kBootBlocks);
  m_dwBootCodeCopies = ParamValue(kBootCopies);
  m_dwImageFSStartBlock = ParamValue(kFsStart, m_prog_blocks);
  m_dwMaxBBallowedWithinHeaderArea = ParamValue(kMaxHeaderBb);
  // Two header copies at least: the bound H - 1 must not wrap.
  if (m_dwNumHeaderCpy < 2 || m_dwMaxBBallowedWithinHeaderArea >= m_dwNumHeaderCpy - 1)
    Raise(kErrParam, kLineHeaderBb, "Too many BB allowed in header area!");

  for (uint32_t k = 0; k < kPartitions; ++k) {
    uint32_t start = m_dwImageFSStartBlock;
    if (k > 0) {
      start = m_prog_blocks;
      uint32_t value = 0;
      if (ParamRead(SPNAMEs_FILESYSTEMPRTs_START_BLK[k], &value) && value > m_dwFSStartBlock[k - 1] &&
          value < m_prog_blocks)
        start = value;
    }
    m_dwFSStartBlock[k] = start;
    const uint32_t room = start < m_prog_blocks ? m_prog_blocks - start : 0;
    uint32_t data = room, value = 0;
    if (ParamRead(SPNAMEs_FILESYSTEMPRTs_DATABLKs[k], &value) && value != 0 && value < room) data = value;
    m_dwFSDataBlocks[k] = data;
  }

  for (uint32_t k = 0; k < kPartitions; ++k) {
    if (!Valid(k)) continue;
    m_dwFSBBMax[k] = m_blk_bad_max;
    for (uint32_t j = 0; j < kPartitions; ++j) {
      if (!(m_dwFSStartBlock[j] < m_prog_blocks && m_dwFSStartBlock[j] > m_dwFSStartBlock[k])) continue;
      const int64_t bb = int64_t(m_dwFSStartBlock[j]) - m_dwFSStartBlock[k] - m_dwFSDataBlocks[k];
      if (bb < 0) {
        dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                  static_cast<int>(k), static_cast<int>(m_dwFSStartBlock[k]), static_cast<int>(m_dwFSDataBlocks[k]),
                  static_cast<int>(bb));
        dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", static_cast<int>(j),
                  static_cast<int>(m_dwFSStartBlock[j]));
        Raise(kErrParam, kLineOverlap, "FS partition settings overlapped!");
      }
      m_dwFSBBMax[k] = static_cast<uint32_t>(bb);
      break;
    }
  }

  const uint64_t boot_end = uint64_t(m_dwNumHeaderCpy) + uint64_t(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
  if (m_dwImageFSStartBlock < boot_end) Raise(kErrParam, kLineFsStart, "Filesystem start block error");
  m_dwBootSpareBlocks = static_cast<uint32_t>(m_dwImageFSStartBlock - boot_end);

  const uint32_t chunks = Chunks();
  if (chunks == 0 || kChunkCodeAt + kChunkCodeStep * uint64_t(chunks - 1) + 2 > m_spare_sz_bytes)
    RaiseF(kErrParam, kLineChunkSpace, "Spare area too small for the chunk codes of a %" PRIu32 "-byte page",
           m_page_sz_bytes);
  for (unsigned s = 0; s < kSockets; ++s) {
    if (m_header_page[s] == nullptr) m_header_page[s] = static_cast<uint8_t*>(HostAlloc(m_page_sz_bytes, "the header page", kLinePages));
    if (m_bitmap_page[s] == nullptr) m_bitmap_page[s] = static_cast<uint8_t*>(HostAlloc(m_page_sz_bytes, "the bitmap page", kLinePages));
    if (m_ecc_page[s] == nullptr) m_ecc_page[s] = static_cast<uint8_t*>(HostAlloc(m_page_sz_bytes, "the code page", kLinePages));
  }

  FlashProgAPI* api = m_flashapi_p;
  if (api != nullptr) {
    for (uint32_t b = m_dwImageFSStartBlock - m_dwBootSpareBlocks; b < m_dwImageFSStartBlock; ++b)
      api->SectorSelectSet(kSelectProgram, b, 0);
    for (uint32_t b = m_dwImageFSStartBlock; b < m_prog_blocks; ++b)
      if (FindFSPartition(b) < 0) api->SectorSelectSet(kSelectProgram, b, 0);
  }
  if (m_img_blocks > m_dev_blocks) Raise(kErrParam, kLineImageBlocks, "Image blks exceed device blks");
  if (api != nullptr) api->SectorSelectCommit();

  if (m_BadBlockInfo_p == nullptr) m_BadBlockInfo_p = HostTryAllocOf<uint8_t>(api, m_dev_blocks);
  if (m_BadBlockInfo_p == nullptr) Raise(kErrAssert, kLineInfo, "assert failed: m_BadBlockInfo_p");
  TablePlacement bitmaps = kBitmaps.In(0, m_dwNumHeaderCpy);
  bitmaps.pairs_swapped = m_dev_word_size == 2;
  m_bitmaps.Bind(bitmaps);

  dbgwrite("BBMgr_ICERA:\n");
  dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", static_cast<int>(m_dwNumHeaderCpy),
            static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
  dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
            static_cast<int>(m_dwBootCodeBlocks), static_cast<int>(m_dwBootCodeCopies),
            static_cast<int>(m_dwImageFSStartBlock));
  for (uint32_t k = 0; k < kPartitions; ++k)
    if (Valid(k))
      dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", static_cast<int>(k),
                static_cast<int>(m_dwFSStartBlock[k]), static_cast<int>(m_dwFSDataBlocks[k]),
                static_cast<int>(m_dwFSBBMax[k]));
}

int BBMgr_ICERA::FindFSPartition(uint32_t block) const {
  for (uint32_t k = 0; k < kPartitions; ++k)
    if (Valid(k) && block >= m_dwFSStartBlock[k] && block - m_dwFSStartBlock[k] < m_dwFSDataBlocks[k])
      return static_cast<int>(k);
  return -1;
}

int BBMgr_ICERA::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  for (unsigned s = 0; s < kSockets; ++s) phys[s] = log;
  if (log < m_dwNumHeaderCpy) return 0;
  if (log < m_dwImageFSStartBlock) {
    BlockNumTranslate_Skip(log, phys, m_dwNumHeaderCpy);
    return 0;
  }
  const int k = FindFSPartition(log);
  BlockNumTranslate_Skip(log, phys, k >= 0 ? m_dwFSStartBlock[k] : m_dwImageFSStartBlock);
  return 0;
}

bool BBMgr_ICERA::CheckSocket(unsigned s, bool* stop) {
  const uint32_t n = BadBlkEntries(s);
  const BadBlkTable* list = BadBlkList(s);
  uint32_t header = 0, boot = 0, fs[kPartitions] = {};
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t b = list[j].block;
    if (b < m_dwNumHeaderCpy) ++header;
    else if (b < m_dwImageFSStartBlock) ++boot;
    for (uint32_t k = 0; k < kPartitions; ++k)
      if (Valid(k) && b >= m_dwFSStartBlock[k] && uint64_t(b) - m_dwFSStartBlock[k] < uint64_t(m_dwFSDataBlocks[k]) + m_dwFSBBMax[k])
        ++fs[k];
  }
  const int socket = static_cast<int>(SocketNumChange(s + 1));
  char line[160] = "";
  if (header > m_dwMaxBBallowedWithinHeaderArea)
    TextAppend(line, sizeof line,
               "There are too many bad blocks(%" PRIu32 ") within header copy area on DUT%d, only #%" PRIu32
               " BB allowed\n",
               header, socket, m_dwMaxBBallowedWithinHeaderArea);
  else if (boot > m_dwBootSpareBlocks)
    TextAppend(line, sizeof line,
               "There are too many bad blocks(%" PRIu32 ") within boot code copy area on DUT%d, only #%" PRIu32
               " BB allowed\n",
               boot, socket, m_dwBootSpareBlocks);
  else
    for (uint32_t k = 0; k < kPartitions && line[0] == '\0'; ++k)
      if (Valid(k) && fs[k] > m_dwFSBBMax[k])
        TextAppend(line, sizeof line,
                   "There are too many bad blocks(%" PRIu32 ") within FS partition(%" PRIu32 ") on DUT%d, only #%" PRIu32
                   " BB allowed\n",
                   fs[k], k, socket, m_dwFSBBMax[k]);
  if (line[0] == '\0') return true;
  *stop = FailSocket(s, line);
  return false;
}

bool BBMgr_ICERA::BadBlocksReadNotify() {
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  // A socket the base reported has left the operation: FailSocket does not report it again.
  bool stop = false;
  for (unsigned s = 0; s < kSockets && !stop; ++s) CheckSocket(s, &stop);
  return stop;
}

void BBMgr_ICERA::WriteChunkCodes(uint8_t* page) const {
  for (uint32_t j = 0; j < Chunks(); ++j) {
    uint8_t* at = page + m_mainarea_sz_bytes + kChunkCodeAt + kChunkCodeStep * j;
    at[0] = at[1] = 0;
    bytes::StoreLE16(at, codec::mphalnand_ECCCalculate(page + kChunkBytes * j, kChunkBytes));
  }
}

int BBMgr_ICERA::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  if (blk >= m_dwNumHeaderCpy) return result;
  const uint8_t* image = data[0];
  if (page == 0 || page == 1) {
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned s = 0; s < kSockets; ++s) {
      uint8_t* built = page == 0 ? m_header_page[s] : m_bitmap_page[s];
      if (page == 0) {
        std::memcpy(built, image, m_page_sz_bytes);
        BusOrder(built);  // the image page in the plain order
        bytes::StoreLE32(built + 16, m_dev_blocks);
        bytes::StoreLE32(built + 20, blk & 0xFFu);
        for (uint32_t c = 0; c < kBootCopyFields; ++c) {
          const uint64_t first = uint64_t(m_dwNumHeaderCpy) + uint64_t(c) * m_dwBootCodeBlocks;
          // A copy the layout does not hold still gets its field; it is never raised on.
          const uint32_t at = first < m_dev_blocks ? SkipFrom(s, static_cast<uint32_t>(first), m_dwNumHeaderCpy) : kNoBlock;
          bytes::StoreLE32(built + 24 + 4 * c, at);
        }
        bytes::StoreLE32(built, codec::CalculateChecksumI4(built + kChecksumFrom, kChecksumBytes));
      } else {
        std::memset(built, 0x00, m_mainarea_sz_bytes);
        std::memset(built + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
        const uint32_t n = BadBlkEntries(s);
        // The bitmap holds main bytes x 8 blocks; a listed block beyond it has no bit.
        for (uint32_t j = 0; j < n; ++j) {
          const uint32_t b = BadBlkEntry(s, j).block;
          if (b / 8 < m_mainarea_sz_bytes) built[b / 8] = static_cast<uint8_t>(built[b / 8] | (1u << (b % 8)));
        }
      }
      uint8_t* out = m_ecc_page[s];
      std::memset(out, 0xFF, m_page_sz_bytes);
      std::memcpy(out, built, m_page_sz_bytes);
      WriteChunkCodes(out);
      BusOrder(out);
      data[s] = out;
    }
  }
  if (m_dwMaxBBallowedWithinHeaderArea != 0) {
    if (mode == DATA_MODE_SHARED)
      for (unsigned s = 1; s < kSockets; ++s) data[s] = data[0];
    mode = DATA_MODE_PER_SOCKET;
    for (unsigned s = 0; s < kSockets; ++s)
      if (Listed(s, blk)) data[s] = nullptr;
  }
  return result;
}

int BBMgr_ICERA::BB_InitialHandleBBMark() {
  m_table_state = -1;
  if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
  return 1;
}

bool BBMgr_ICERA::CodesHold(int index, unsigned s, uint8_t* page) {
  for (uint32_t j = 0; j < Chunks(); ++j) {
    const uint32_t offset = m_mainarea_sz_bytes + kChunkCodeAt + kChunkCodeStep * j;
    uint8_t* at = page + offset;
    const uint16_t stored = bytes::LoadLE16(at);
    at[0] = at[1] = 0;
    const uint16_t computed = codec::mphalnand_ECCCalculate(page + kChunkBytes * j, kChunkBytes);
    bytes::StoreLE16(at, computed);
    if (computed == stored) continue;
    dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", index);
    dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", static_cast<int>(s),
              static_cast<unsigned>(j), static_cast<int>(offset), static_cast<int>(kChunkBytes * j));
    dbgprintf("ecc = 0x%X, realecc = 0x%X\n", static_cast<unsigned>(computed), static_cast<unsigned>(stored));
    if (m_flashapi_p != nullptr) m_flashapi_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
    return false;
  }
  return true;
}

void BBMgr_ICERA::TakeBitmap(unsigned s, const uint8_t* page) {
  for (uint32_t k = 0; k < m_mainarea_sz_bytes && 8 * uint64_t(k) < m_dev_blocks; ++k)
    for (uint32_t t = 0; t < 8; ++t)
      if ((page[k] >> t) & 1u) {
        const uint32_t b = 8 * k + t;
        if (b < m_dev_blocks) m_BadBlockInfo_p[b] = static_cast<uint8_t>(m_BadBlockInfo_p[b] | (1u << s));
      }
}

// Socket by socket: a socket whose codes fail ends the page (the sockets after it are not read).
int BBMgr_ICERA::BB_TableAnalyzeResult(int index, uint16_t** buffers) {
  uint32_t block = 0, p = 0;
  if (!m_bitmaps.Query(index, &block, &p) || m_BadBlockInfo_p == nullptr) return 0;
  bool failed = false;
  m_bitmaps.Analyze(
      index, buffers, m_page_size + m_spare_size, m_dev_word_size, ActiveDUTMaskGet(), m_ecc_page,
      [&](unsigned s, uint8_t* page) {
        if (failed) return;
        // The codes are checked in place in the spare area; the bitmap is in the main area.
        if (!CodesHold(index, s, page)) failed = true;
        else TakeBitmap(s, page);
      },
      [](unsigned, const uint8_t*, const TableEngine::Copy&) { return false; });
  if (failed) return 0;
  m_table_state = index;
  return 1;
}

bool BBMgr_ICERA::BB_GetBadBlockInfo(uint8_t* table) {
  if (table == nullptr || m_BadBlockInfo_p == nullptr || m_table_state != int32_t(m_dwNumHeaderCpy) - 1) return false;
  std::memcpy(table, m_BadBlockInfo_p, m_dev_blocks);
  return true;
}

BB_SCHEME_REGISTER(BBMgr_ICERA)
