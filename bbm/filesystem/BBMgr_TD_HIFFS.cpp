// Scheme 214 "MTK_MTD_MP" (class BBMgr_TD_HIFFS), the TD HIFFS layout: the image one to one; the reserved area of
// the top m_blk_bad_max + 2 blocks from R holds the two map blocks (the first two good blocks from R) and the
// replacements of the bad blocks below R (the unlisted blocks from the top down, in list order). Page 0 of each
// map block carries a TdHiffsMapPage (bbm/filesystem/TdHiffsMapPage.h); the map blocks take the place of logical
// blocks N - 1 and N - 2 (N = NumBlocksProgGet() - m_blk_bad_max), which the image leaves empty. The image's other
// blocks from R up are not programmed: their blocks hold replacements, or are bad.
#include <cinttypes>
#include <cstring>

#include "bbm/Scheme.h"
#include "bbm/filesystem/FsFamily.h"
#include "bbm/filesystem/TdHiffsMapPage.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_TD_HIFFS : public SchemeOf<BBMgr_TD_HIFFS, FsFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{214, "MTK_MTD_MP", "bbm/filesystem/BBMgr_TD_HIFFS.cpp"};

  // Lines the host receives.
  static constexpr uint16_t kLineTooMany = 96;
  static constexpr uint16_t kLineMapSlots = 100;
  static constexpr uint16_t kLineImageBlocks = 104;
  static constexpr uint16_t kLinePages = 88;

  static constexpr FsLayout kLayout{};  // its own reserve: the two map blocks above "BB: max allowed"

  template <class... Args>
  explicit BBMgr_TD_HIFFS(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgr_TD_HIFFS: ctor\n");
  }
  ~BBMgr_TD_HIFFS() override {
    for (unsigned d = 0; d < kSockets; ++d) {
      delete[] m_map_page1_p[d];
      delete[] m_map_page0_p[d];
      m_map_page1_p[d] = m_map_page0_p[d] = nullptr;
    }
  }

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void NewDevicesNotify() override {
    FsFamily::NewDevicesNotify();
    for (unsigned d = 0; d < kSockets; ++d) m_Map_PhyBlk_1[d] = m_Map_PhyBlk_2[d] = kNoBlock;
  }

 protected:
  // Every socket is mapped: the map blocks and the replacements from the top down.
  bool MapSockets() override;

 private:
  // The slots of the page: the records of every reserved block fit below its zeroed bytes 492..507.
  static constexpr uint32_t kMostBadBlocks = tdhiffs::kSlots - 2;

  uint32_t m_ReservedStartBlk = 0;
  uint32_t m_Map_LogBlk_1 = kNoBlock;
  uint32_t m_Map_LogBlk_2 = kNoBlock;
  // kNoBlock until a scan has found them on the socket's chip.
  uint32_t m_Map_PhyBlk_1[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
  uint32_t m_Map_PhyBlk_2[kSockets] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
  uint8_t* m_map_page1_p[kSockets] = {};
  uint8_t* m_map_page0_p[kSockets] = {};
};

void BBMgr_TD_HIFFS::Initialize() {
  BadBlockMgr::Initialize();
  dbgwrite("BBMgr_TD_HIFFS::Initialize()\n");
  for (unsigned d = 0; d < kSockets; ++d) {
    if (m_map_page1_p[d] == nullptr) m_map_page1_p[d] = NewBuffer(m_page_bytes, 0xFF, "the map pages", kLinePages);
    if (m_map_page0_p[d] == nullptr) m_map_page0_p[d] = NewBuffer(m_page_bytes, 0xFF, "the map pages", kLinePages);
  }
  if (m_page_bytes < tdhiffs::kPageBytes)
    RaiseF(kErrParam, kLinePages, "Pages of %" PRIu32 " bytes cannot hold the %" PRIu32 "-byte map page", m_page_bytes,
           tdhiffs::kPageBytes);
  if (m_blk_bad_max > kMostBadBlocks) {
    // Above 120 the scheme's own limit; 119 and 120 leave the top reserved blocks without a slot on the map page.
    const bool over = m_blk_bad_max > tdhiffs::kSlots;
    if (m_flashapi_p != nullptr) {
      char line[160] = "";
      if (over)
        TextAppend(line, sizeof line,
                   "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%" PRIu32 "\n",
                   m_blk_bad_max);
      else
        TextAppend(line, sizeof line,
                   "ERROR: ONLY %" PRIu32 " bad blocks at maximum supported: the map page has %" PRIu32
                   " slots for the %" PRIu32 " reserved blocks, but currently m_blk_bad_max = #%" PRIu32 "\n",
                   kMostBadBlocks, tdhiffs::kSlots, m_blk_bad_max + 2, m_blk_bad_max);
      m_flashapi_p->EvtLogPost(line);
    }
    Raise(kErrParam, over ? kLineTooMany : kLineMapSlots, "Too many bad block allowed");
  }
  // The reserved area and both map logical blocks must lie inside the image's blocks and the device.
  const uint32_t blocks = NumBlocksProgGet();
  if (blocks < m_blk_bad_max + 2 || m_dev_blocks < m_blk_bad_max + 2)
    RaiseF(kErrParam, kLineImageBlocks, "Image blks (%" PRIu32 ") too few for %" PRIu32 " reserved blks", blocks,
           m_blk_bad_max + 2);
  const uint32_t n = blocks - m_blk_bad_max;
  m_Map_LogBlk_1 = n - 1;
  m_Map_LogBlk_2 = n - 2;
  if (m_flashapi_p != nullptr) {
    char line[192] = "";
    TextAppend(line, sizeof line,
               "The two sectors(#%" PRIu32 ", #%" PRIu32
               ") of sector table are reserved as 'BBM map blocks' and there should be empty in your data file\n",
               n - 1, n - 2);
    m_flashapi_p->EvtLogPost(line);
  }
  m_ReservedStartBlk = m_dev_blocks - m_blk_bad_max - 2;
  if (m_flashapi_p == nullptr) return;
  // The image's blocks from R up would land on the replacements and the bad blocks of the reserved area.
  for (uint32_t b = m_ReservedStartBlk; b < blocks; ++b)
    if (b != m_Map_LogBlk_1 && b != m_Map_LogBlk_2) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
  m_flashapi_p->SectorSelectSet(kSelectProgram, n - 1, 1);
  m_flashapi_p->SectorSelectSet(kSelectProgram, n - 2, 1);
  m_flashapi_p->SectorSelectCommit();
}

bool BBMgr_TD_HIFFS::MapSockets() {
  const uint32_t r = m_ReservedStartBlk;
  TableEngine maps;
  maps.Bind(tdhiffs::kMapBlocks.In(r, m_dev_blocks));
  const uint16_t active = ActiveDUTMaskGet();
  bool short_of_blocks = false;
  for (unsigned d = 0; d < kSockets; ++d) {
    uint32_t blocks[tdhiffs::kMapBlocks.copies] = {kNoBlock, kNoBlock};
    const uint32_t placed = maps.Place([&](uint32_t b) { return !Listed(d, b); }, blocks, tdhiffs::kMapBlocks.copies);
    if (placed < tdhiffs::kMapBlocks.copies && (active & (1u << d)) != 0) short_of_blocks = true;
    m_Map_PhyBlk_2[d] = blocks[0];
    m_Map_PhyBlk_1[d] = blocks[1];
  }
  // An active socket without two good blocks in the reserve: the skip walk past the device raises.
  if (short_of_blocks) {
    uint32_t beyond[kSockets];
    BlockNumTranslate_Skip(r + 1, beyond, r);
  }
  dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(m_Map_PhyBlk_1[0]),
            static_cast<unsigned>(m_Map_PhyBlk_1[1]), static_cast<unsigned>(m_Map_PhyBlk_1[2]),
            static_cast<unsigned>(m_Map_PhyBlk_1[3]));
  dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", static_cast<unsigned>(m_Map_PhyBlk_2[0]),
            static_cast<unsigned>(m_Map_PhyBlk_2[1]), static_cast<unsigned>(m_Map_PhyBlk_2[2]),
            static_cast<unsigned>(m_Map_PhyBlk_2[3]));

  for (unsigned d = 0; d < kSockets; ++d) {
    const BadBlkTable* list = BadBlkList(d);
    const uint32_t count = BadBlkEntries(d);
    tdhiffs::MapPage page(m_map_page1_p[d], r, m_blk_bad_max + 2);
    page.Mark(m_Map_PhyBlk_1[d], tdhiffs::kMapBlock);
    page.Mark(m_Map_PhyBlk_2[d], tdhiffs::kMapBlock);
    uint32_t repl = m_dev_blocks;
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t b = list[j].block;
      if (b >= r) {
        SetBadBlkInfo(d, j, b);
        page.Mark(b, tdhiffs::kBadBlock);
        continue;
      }
      // The unlisted blocks from the top down; the list holds at most the reserve's free blocks, so these stay
      // above both map blocks.
      --repl;
      for (uint32_t k = count; k-- > 0;)
        if (list[k].block == repl) --repl;
      SetBadBlkInfo(d, j, repl);
      page.Mark(repl, b & 0xFFFFFFu);
    }
    page.Finish(m_map_page0_p[d]);
    m_mapped[d] = true;
  }
  return false;
}

int BBMgr_TD_HIFFS::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  TranslateListed(log, phys);
  for (unsigned d = 0; d < kSockets; ++d) {
    if (log == m_Map_LogBlk_1) phys[d] = m_Map_PhyBlk_1[d];
    if (log == m_Map_LogBlk_2) phys[d] = m_Map_PhyBlk_2[d];
  }
  return 0;
}

int BBMgr_TD_HIFFS::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  if (page != 0 || (blk != m_Map_LogBlk_1 && blk != m_Map_LogBlk_2)) return result;
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned d = 0; d < kSockets; ++d) data[d] = blk == m_Map_LogBlk_1 ? m_map_page0_p[d] : m_map_page1_p[d];
  return result;
}

BB_SCHEME_REGISTER(BBMgr_TD_HIFFS)
