// The PAN boot-area layout.
#include "bbm/skip/PanBootArea.h"

#include <cinttypes>
#include <new>

#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

namespace {
constexpr uint16_t kLineMapMemory = 47;
}  // namespace

void PanBootArea::FindBootArea(uint16_t line_not_found, uint16_t line_too_many) {
  m_line_too_many = line_too_many;
  const BootArea* found = nullptr;
  for (const BootArea& row : kBootAreas)
    if (row.main_words == m_page_size && row.pages_per_blk == m_pages_per_blk) {
      found = &row;
      break;
    }
  if (found == nullptr) Raise(kErrRange, line_not_found, "Device with these parameters is not found in table");
  m_boot_area_blocks = found->blocks;
  m_boot_area_reserve = found->reserve;
  for (auto& map : m_boot_map) {
    map.reset(new (std::nothrow) uint32_t[m_boot_area_blocks]);
    if (!map)
      RaiseF(kErrParam, kLineMapMemory, "No enough memory for the boot area maps (%" PRIu32 " entries)",
             m_boot_area_blocks);
    for (uint32_t j = 0; j < m_boot_area_blocks; ++j) map[j] = j;
  }
}

void PanBootArea::Initialize() {
  BadBlockMgr::Initialize();
  ReadAllowance();
  if (m_boot_area_blocks > m_dev_blocks)
    RaiseF(kErrParam, kLineAreaBeyond, "The boot area (%" PRIu32 " blocks) lies beyond the device (%" PRIu32 " blocks)",
           m_boot_area_blocks, m_dev_blocks);
  if (m_flashapi_p == nullptr) return;
  for (uint32_t i = m_boot_area_blocks - m_boot_area_reserve; i < m_dev_blocks; ++i)
    m_flashapi_p->SectorSelectSet(kSelectProgram, i, 0);
}

int PanBootArea::BlockNumTranslate(uint32_t log, uint32_t* phys) {
  for (unsigned d = 0; d < kSockets; ++d)
    phys[d] = m_boot_map[d] && log < m_boot_area_blocks ? m_boot_map[d][log] : kNoBlock;
  return 0;
}

uint32_t PanBootArea::NumBlocksProgGet() {
  const uint32_t lower = m_boot_area_blocks - m_boot_area_reserve;
  return m_img_blocks < lower ? m_img_blocks : lower;
}

bool PanBootArea::BadBlocksReadNotify() {
  bool stop = BadBlockMgr::BadBlocksReadNotify();
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    bool out = (active & (1u << d)) == 0;
    char line[96] = "";
    if (!out && OverLimit(d, line, sizeof line)) {
      out = true;  // after a stop it is not reported, and its map does not end the operation either
      if (!stop && FailSocket(d, line)) stop = true;
    }
    MapSocket(d, out);
  }
  return stop;
}

void PanBootArea::MapSocket(unsigned d, bool out) {
  uint32_t* map = m_boot_map[d].get();
  if (map == nullptr) return;
  const uint32_t a = m_boot_area_blocks;
  const uint32_t lower = a - m_boot_area_reserve;
  for (uint32_t j = 0; j < a; ++j) map[j] = j;
  const uint32_t n = BadBlkEntries(d);
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t j = BadBlkEntry(d, i).block;
    if (j >= lower) continue;
    // The k-th bad block of the lower part: the k-th good reserve block counted down from A - 1.
    const uint32_t f = NthGoodFromTop(d, k++, lower, a);
    if (f != kNoBlock) {
      map[j] = f;
    } else if (out) {
      map[j] = kNoBlock;
    } else {
      Raise(kErrRange, m_line_too_many, "Too many bad blocks in Device");
    }
  }
}
