// The GBBM v2.2 SMD-image layout's special-block pages.
#include "bbm/samsung/Gbbm22Smd.h"

int Gbbm22Smd::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  uint32_t k = 0;
  if (m_control.Gbbm22DataPage(blk, page, mode, data, info, &k)) return 0;
  if (k <= rba::kSecondBlank || k == rba::kSecondLpcb || page >= 2) {
    for (unsigned d = 0; d < kSockets; ++d) data[d] = m_control.Blank();
    return 0;
  }
  for (unsigned d = 0; d < kSockets; ++d) {
    const uint8_t* s[4];
    if (page == 1) {
      const RbaKind map = k == rba::kFirstLpcb ? kRbaLockedMap : kRbaUnlockedMap;
      s[0] = s[1] = m_control.Sector(d, map, 0);
      s[2] = s[3] = m_control.Sector(d, map, 1);
    } else {
      const RbaKind head = k == rba::kFirstUpcb ? kRbaUlockpch : k == rba::kSecondUpcb ? kRbaUlockpch2 : kRbaLockpchd;
      s[0] = s[1] = m_control.Sector(d, head);
      s[2] = s[3] = m_control.Sector(d, k == rba::kFirstLpcb ? kRbaXsrParti : kRbaEpia);
    }
    data[d] = m_control.CodedPage(d, s, rba::WriteGbbm22Chunk);
  }
  return 0;
}
