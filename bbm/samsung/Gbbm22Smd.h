// The GBBM v2.2 layout for SMD images (the scheme of "GBBM v2.2 for SMD Image Format", which "AMAX GBBM v2.2"
// writes as well): the six special blocks of bbm/samsung/RbaControl.h, partitions counted by "NumOfPartEntry",
// the EPIA sector, four-sector maps, the control sectors in the host work area.
//
// Special-block pages, per socket (sectors 0..3; every chunk the Gbbm22SpareChunk of its own sector):
//   blank blocks         0xFF, one buffer for all sockets
//   first UPCB  page 0   ULOCKPCH (naming the second UPCB) twice, EPIA twice
//   second UPCB page 0   ULOCKPCH (naming the first UPCB) twice, EPIA twice
//   both UPCBs  page 1   unlocked map sectors 0, 0, 1, 1
//   first LPCB  page 0   LOCKPCHD (naming the second LPCB) twice, XSRPARTI twice
//   first LPCB  page 1   locked map sectors 0, 0, 1, 1
//   pages 2 and up, and the second LPCB: 0xFF (map sectors 2 and 3 belong to lists the map check refuses)
#pragma once
#include <cstdint>

#include "bbm/samsung/RbaFamily.h"

class Gbbm22Smd : public RbaFamily {
 public:
  static constexpr RbaLayout kSmdLayout =
      RbaLayout::Gbbm22(RbaLayout::kWorkArea, RbaLayout::kCountedParts, 4, 2 * rba::kMapSectorEntries, rba::kSecondLpcb,
                        RbaControl::LargeSpare)
          .CountedPartLines(210, 212, 216)
          .EpiaLines(320, 321);

  using RbaFamily::RbaFamily;

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
};
