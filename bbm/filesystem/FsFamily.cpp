// The flash-file-system replacement layouts: the reserve from the layout record, the mapped sockets, the
// translation of listed blocks and the per-socket pages.
#include "bbm/filesystem/FsFamily.h"

void FsFamily::NewDevicesNotify() {
  BadBlockMgr::NewDevicesNotify();
  ClearMapped();
}

bool FsFamily::BadBlocksReadNotify() {
  ClearMapped();
  if (BadBlockMgr::BadBlocksReadNotify()) return true;
  return MapSockets();
}

uint32_t FsFamily::LayoutReserve() const {
  if (m_layout == nullptr || m_layout->reserve_per_1024 == 0) return m_blk_bad_max;
  return static_cast<uint32_t>(uint64_t(m_dev_blocks) * m_layout->reserve_per_1024 / 1024);
}

void FsFamily::CheckReserve(uint32_t rba_start, uint32_t rba_blocks) const {
  if (m_layout == nullptr) return;
  const FsLayout& l = *m_layout;
  if (l.line_image_blocks != 0 && m_img_blocks > m_dev_blocks)
    Raise(kErrParam, l.line_image_blocks, "Image blks exceed device blks");
  if (l.line_uba_beyond != 0 && m_dev_blocks == 0) Raise(kErrParam, l.line_uba_beyond, "UBA area exceeds device size.");
  if (l.line_rba_beyond != 0 && uint64_t(rba_start) + rba_blocks > m_dev_blocks)
    Raise(kErrParam, l.line_rba_beyond, "RBA area exceeds device size.");
  if (l.line_uba_in_rba != 0 && rba_start == 0) Raise(kErrParam, l.line_uba_in_rba, "UBA start block is in RBA area.");
}

void FsFamily::TranslateListed(uint32_t p, uint32_t* phys, uint32_t none_from) const {
  for (unsigned s = 0; s < kSockets; ++s) {
    phys[s] = p;
    const uint32_t j = ListedAt(s, p);
    if (j != kNoBlock) phys[s] = m_mapped[s] && p < none_from ? BadBlkEntry(s, j).info : kNoBlock;
  }
}

int FsFamily::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  if (!IsMapPage(blk, page)) return result;
  const uint8_t* image = data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (unsigned s = 0; s < kSockets; ++s) data[s] = m_mapped[s] ? MapPage(s, blk, page, image) : nullptr;
  return result;
}
