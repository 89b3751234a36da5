// Scheme 33 "Samsung GBBM2": the image from the UBA start on, bad blocks replaced inside the reserved area, and
// per socket the control blocks UPCB#1, UPCB#2 and the LPCB (bbm/samsung/RbaControl.h), selected for the host.
//
// Control pages: on 512-word pages the header and map buffers themselves (UPCB#1 pages 0-1 header, 4 and up the
// unlocked map; the LPCB the same with the locked ones and the image on pages 2-3; UPCB#2 blank); on 1024-word
// pages four-sector pages (page 0 the header twice, page 1 the map twice and two empty map sectors). Pages of
// 2048 words have no control-page layout here: the first control page asked for is 552 "Under development.".
#include <cstdint>

#include "bbm/Scheme.h"
#include "bbm/samsung/RbaFamily.h"
#include "platform/Kernel.h"

class BBMgr_GBBM2 : public SchemeOf<BBMgr_GBBM2, RbaFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{33, "Samsung GBBM2", "bbm/samsung/BBMgr_GBBM2.cpp"};
  static constexpr RbaLayout kLayout = RbaLayout::Gbbm2(RbaControl::Gbbm2Spare);
  static constexpr uint16_t kLineLargePage = 557;

  using SchemeOf::SchemeOf;

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    if (m_control.Gbbm2Page(blk, page, mode, data, info)) return 0;
    const uint32_t s = blk - m_control.DataBlocks();
    if (m_page_size == 2048) Raise(552, kLineLargePage, "Under development.");
    m_control.RequireFourSectorPage();
    mode = DATA_MODE_PER_SOCKET;
    if (page >= 2 || s == rba::kUpcb2) {
      for (unsigned d = 0; d < kSockets; ++d) data[d] = m_control.Blank();
      return 0;
    }
    const bool lpcb = s == rba::kLpcb;
    const uint8_t* image = lpcb && page == 0 ? m_control.ImagePage(blk, 0, info) : nullptr;
    for (unsigned d = 0; d < kSockets; ++d)
      data[d] = page == 0 ? m_control.HeaderPage(d, lpcb ? kRbaLockpchd : kRbaUlockpch, image)
                          : m_control.MapPage(d, lpcb ? kRbaLockedMap : kRbaUnlockedMap);
    return 0;
  }
};

BB_SCHEME_REGISTER(BBMgr_GBBM2)
