// Scheme 141 "TI X-Loader and FFX3.0": two boot images, each from its start block with its padding behind it, then
// a FlashFX Pro 3.0 partition from the file-system start block.
//
// Logical blocks below the first image and each image go to the successive good blocks of their own run (an image
// moves up into its padding, never past the next start); padding blocks get no data and no block. From the
// file-system start on, the FlashFX Pro 3.0 layout with the pair walk (bbm/filesystem/FfxPairWalk.h); its
// header describes the partition: F = dev_blocks - fs_start blocks with a reserve of Q = F * 3 / 128, and the
// layout reserves those Q blocks at the device top ("BB: max allowed" stays the list limit). A replacement entry
// is the partition-relative block number with its odd-parity bit 31.
#include <cinttypes>
#include <cstring>

#include "bbm/filesystem/FfxPairWalk.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_TI_XL_FFX3 : public SchemeOf<BBMgr_TI_XL_FFX3, FfxPairWalkLayout> {
 public:
  static constexpr SchemeIdentity kIdentity{141, "TI X-Loader and FFX3.0", "bbm/filesystem/BBMgr_TI_XL_FFX3.cpp"};

  static constexpr uint16_t kLineOrder = 118;
  static constexpr uint16_t kLineOverlap = 124;
  static constexpr uint16_t kLineFsStart = 131;
  static constexpr uint16_t kLineImageMap = 141;

  // The first name is misspelt as the host stores it.
  static constexpr ParamRecord kImg1Start{"TI Parition: 1st Image Start Block", kParamOptional, 0, kRangeUnchecked,
                                          0, nullptr, 0};
  static constexpr ParamRecord kImg2Start{"TI Partition: 2nd Image Start Block", kParamOptional, 0, kRangeUnchecked,
                                          0, nullptr, 53};
  static constexpr ParamRecord kFsStart{"TI Partition: FS Image Start Block", kParamOptional, 0, kRangeUnchecked,
                                        0, nullptr, 165};
  static constexpr ParamRecord kImg1Blocks{"TI Partition: 1st Image Code Size (blocks)", kParamOptional, 0,
                                           kRangeUnchecked, 0, nullptr, 52};
  static constexpr ParamRecord kImg2Blocks{"TI Partition: 2nd Image Code Size (blocks)", kParamOptional, 0,
                                           kRangeUnchecked, 0, nullptr, 56};

  using SchemeOf::SchemeOf;
  ~BBMgr_TI_XL_FFX3() override {
    for (uint32_t*& map : m_image_map) HostFree(map);
  }

  void Initialize() override;
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override;
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
  void NewDevicesNotify() override {
    FfxPairWalkLayout::NewDevicesNotify();
    ClearImageMaps();
  }
  bool BadBlocksReadNotify() override;
  bool HasSpecialBBmark() override { return false; }
  uint16_t* GetSpecialBBmark() override { return nullptr; }

 protected:
  uint32_t ReserveBlocks() const override { return (m_dev_blocks - m_fs_start) * 3 / 128; }
  bool ReserveIsListLimit() const override { return false; }
  bool PostsUserDataSize() const override { return false; }
  FfxBbmFields WalkFields() const override;
  uint32_t UserStart() const override { return m_fs_start; }
  bool RelativeEntries() const override { return true; }

 private:
  void ClearImageMaps();
  void MapBlocks(unsigned s);

  uint32_t* m_image_map[kSockets] = {};
  uint32_t m_img1_padding = 0;
  uint32_t m_img2_padding = 0;
  uint32_t m_img1_start = 0;
  uint32_t m_img2_start = 0;
  uint32_t m_fs_start = 0;
  uint32_t m_img1_blocks = 0;
  uint32_t m_img2_blocks = 0;
};

void BBMgr_TI_XL_FFX3::Initialize() {
  // The partition comes first: the reserve is taken of it.
  m_img1_start = ParamValue(kImg1Start);
  m_img2_start = ParamValue(kImg2Start);
  m_fs_start = ParamValue(kFsStart);
  m_img1_blocks = ParamValue(kImg1Blocks);
  m_img2_blocks = ParamValue(kImg2Blocks);
  if (m_flashapi_p != nullptr) {
    char line[96] = "";
    TextAppend(line, sizeof line, "1st ptn, start at blk #%" PRIu32 ", total #%" PRIu32 " blks\n", m_img1_start,
               m_img1_blocks);
    m_flashapi_p->EvtLogPost(line);
    line[0] = '\0';
    TextAppend(line, sizeof line, "2nd ptn, start at blk #%" PRIu32 ", total #%" PRIu32 " blks\n", m_img2_start,
               m_img2_blocks);
    m_flashapi_p->EvtLogPost(line);
    line[0] = '\0';
    TextAppend(line, sizeof line, "FFX ptn, start at blk #%" PRIu32 "\n", m_fs_start);
    m_flashapi_p->EvtLogPost(line);
  }
  if (!(m_img1_start < m_img2_start && m_img2_start < m_fs_start))
    Raise(kErrParam, kLineOrder, "Image 1 followed by 2 then File System");
  if (m_img1_blocks > m_img2_start - m_img1_start)
    RaiseF(kErrParam, kLineOverlap, "Image 1 (%" PRIu32 " blks from %" PRIu32 ") overlaps Image 2 (from %" PRIu32 ")",
           m_img1_blocks, m_img1_start, m_img2_start);
  if (m_img2_blocks > m_fs_start - m_img2_start)
    RaiseF(kErrParam, kLineOverlap,
           "Image 2 (%" PRIu32 " blks from %" PRIu32 ") overlaps the File System (from %" PRIu32 ")", m_img2_blocks,
           m_img2_start, m_fs_start);
  if (m_fs_start >= m_img_blocks || m_fs_start >= m_dev_blocks)
    RaiseF(kErrParam, kLineFsStart, "File System start (%" PRIu32 ") beyond the image (%" PRIu32 " blks)", m_fs_start,
           m_img_blocks);
  m_img1_padding = m_img2_start - m_img1_start - m_img1_blocks;
  m_img2_padding = m_fs_start - m_img2_start - m_img2_blocks;

  FfxPairWalkLayout::Initialize();
  if (m_fs_start >= m_bbm_logical_block)
    RaiseF(kErrParam, kLineFsStart, "File System start (%" PRIu32 ") not below the BBM blocks (%" PRIu32 ")",
           m_fs_start, m_bbm_logical_block);

  for (uint32_t*& map : m_image_map)
    if (map == nullptr) map = HostAllocOf<uint32_t>(m_dev_blocks, "the boot image map", kLineImageMap);
  ClearImageMaps();
  if (m_flashapi_p != nullptr) {
    for (uint32_t b = m_img1_start + m_img1_blocks; b < m_img2_start; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    for (uint32_t b = m_img2_start + m_img2_blocks; b < m_fs_start; ++b)
      m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
    m_flashapi_p->SectorSelectCommit();
  }
}

void BBMgr_TI_XL_FFX3::ClearImageMaps() {
  for (uint32_t* map : m_image_map)
    if (map != nullptr)
      for (uint32_t b = 0; b < m_fs_start; ++b) map[b] = kNoBlock;
}

void BBMgr_TI_XL_FFX3::MapBlocks(unsigned s) {
  uint32_t* map = m_image_map[s];
  // Logical first .. first + count - 1 on the successive good blocks of [from, limit).
  auto run = [&](uint32_t first, uint32_t count, uint32_t from, uint32_t limit) {
    uint32_t b = from;
    for (uint32_t k = 0; k < count; ++k) {
      while (b < limit && Listed(s, b)) ++b;
      map[first + k] = b < limit ? b++ : kNoBlock;
    }
  };
  run(0, m_img1_start, 0, m_img1_start);
  run(m_img1_start, m_img1_blocks, m_img1_start, m_img2_start);
  run(m_img2_start, m_img2_blocks, m_img2_start, m_fs_start);
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
  for (bool& mapped : m_mapped) mapped = false;
  ClearImageMaps();
  m_walk_left_out = 0;
  if (BadBlockMgr::BadBlocksReadNotify()) return true;

  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned s = 0; s < kSockets; ++s) {
    if ((active & (1u << s)) == 0) continue;
    const uint32_t below = ListedIn(s, 0, m_img1_start);
    const uint32_t c1 = ListedIn(s, m_img1_start, m_img2_start);
    const uint32_t c2 = ListedIn(s, m_img2_start, m_fs_start);
    const uint32_t dut = SocketNumChange(s + 1);
    char line[128] = "";
    if (below > 0)
      TextAppend(line, sizeof line, "There are %" PRIu32 " bad blocks below Image 1 on the device on DUT%" PRIu32 " \n",
                 below, dut);
    else if (c1 > m_img1_padding)
      TextAppend(line, sizeof line,
                 "There are too many bad blocks in Image 1 on the device need:%" PRIu32
                 " blocks of padding on DUT%" PRIu32 " \n",
                 c1, dut);
    else if (c2 > m_img2_padding)
      TextAppend(line, sizeof line,
                 "There are too many bad blocks in Image 2 on the device need:%" PRIu32
                 " blocks of padding on DUT%" PRIu32 " \n",
                 c2, dut);
    if (line[0] == '\0') continue;
    m_walk_left_out = static_cast<uint8_t>(m_walk_left_out | 1u << s);
    if (FailSocket(s, line)) return true;
  }
  for (unsigned s = 0; s < kSockets; ++s)
    if ((active & (1u << s)) != 0 && (m_walk_left_out & (1u << s)) == 0 && m_image_map[s] != nullptr) MapBlocks(s);
  return BMPBufferGenerate();
}

int BBMgr_TI_XL_FFX3::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  if (log >= m_fs_start) return FfxPairWalkLayout::BlockNumTranslate(log, phys);
  for (unsigned s = 0; s < kSockets; ++s) phys[s] = m_image_map[s] != nullptr ? m_image_map[s][log] : kNoBlock;
  return 0;
}

int BBMgr_TI_XL_FFX3::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                  ImagePageInfo& info) {
  if (blk >= m_fs_start) return FfxPairWalkLayout::PageDataGet(blk, page, mode, data, info);
  // A boot block gets data only on the sockets it is mapped on (none for padding).
  bool all = true, any = false;
  for (uint32_t* map : m_image_map) {
    const bool mapped = map != nullptr && map[blk] != kNoBlock;
    all = all && mapped;
    any = any || mapped;
  }
  if (all) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned s = 0; s < kSockets; ++s) data[s] = nullptr;
  if (!any) return 0;
  const int r = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned s = 0; s < kSockets; ++s)
    if (m_image_map[s] == nullptr || m_image_map[s][blk] == kNoBlock) data[s] = nullptr;
  return r;
}

FfxBbmFields BBMgr_TI_XL_FFX3::WalkFields() const {
  const uint32_t f = m_dev_blocks - m_fs_start;
  const uint32_t q = f * 3 / 128;
  uint32_t data_blocks = f - q;
  InsertParityBit(data_blocks, 1, 31);
  uint16_t code = static_cast<uint16_t>(m_page_size * m_pages_per_blk);
  InsertParityBit(code, 1, 15);
  uint16_t reserve = static_cast<uint16_t>(q);
  InsertParityBit(reserve, 1, 15);
  return FfxBbmFields{data_blocks, code, reserve};
}

BB_SCHEME_REGISTER(BBMgr_TI_XL_FFX3)
