// Scheme 77 "Samsung GBBM2.2 For PIA File": the GBBM v2.2 special blocks and replacements
// (bbm/samsung/RbaControl.h) with the partition run of bbm/samsung/XsrPartitionRun.h, starts and lengths
// optionally in bytes ("Partition Table Format start size"), single-sector maps, no EPIA, the control buffers on
// the heap and its own spare chunk: FF FF FF FF FF FE FF FF, GetECC of the buffer's first sector, FF.
//
// Special-block pages, per socket (sectors 0..3; each chunk copied from the buffer its sector came from):
//   blank blocks         0xFF, one buffer for all sockets
//   first UPCB  page 0   ULOCKPCH (naming the second UPCB) twice, two blank sectors
//   first LPCB  page 0   LOCKPCHD (naming the first LPCB) twice, XSRPARTI twice
//   page 1               the map twice, two empty map sectors, all four with the map's chunk
//   pages 2 and up, the second UPCB and the second LPCB: 0xFF
// Reads cover the special blocks, at their logical places.
#include <cstdint>
#include <cstring>

#include "bbm/Scheme.h"
#include "bbm/samsung/RbaFamily.h"
#include "codec/NandHammingEcc.h"
#include "platform/Kernel.h"

class BBMgr_GBBM2_PIA_RFS121 : public SchemeOf<BBMgr_GBBM2_PIA_RFS121, RbaFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{77, "Samsung GBBM2.2 For PIA File",
                                            "bbm/samsung/BBMgr_GBBM2_PIA_RFS121.cpp"};

  // The code of a 512-byte sector: the complemented EccGen3 code, then 0xF0 for an even number of one bits,
  // 0xA0 for an odd number.
  static void GetECC(const uint8_t* data, uint8_t* code) {
    EccGen3(data, true);
    code[0] = ecc_gen[0];
    code[1] = ecc_gen[1];
    code[2] = ecc_gen[2];
    code[3] = hamming::Compute(data, rba::kSectorBytes).total ? 0xA0 : 0xF0;
  }
  static void PiaSpare(const RbaControl& c, RbaKind, uint8_t* buf) {
    uint8_t* spare = buf + c.Dev().MainBytes();
    rba::WriteGbbmSpareLarge(spare);
    GetECC(buf, spare + 8);
    std::memset(spare + 12, 0xFF, 4);
  }
  static constexpr RbaLayout kLayout = RbaLayout::Gbbm22(RbaLayout::kHeapKinds, RbaLayout::kPartRun, 1,
                                                         rba::kMapSectorEntries, rba::kFirstLpcb, PiaSpare)
                                           .ReadsSpecials(true);

  template <class... Args>
  explicit BBMgr_GBBM2_PIA_RFS121(Args... args) : SchemeOf(args...) {
    dbgprintf("%s::ctor\n", kIdentity.class_name);
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    uint32_t k = 0;
    if (m_control.Gbbm22DataPage(blk, page, mode, data, info, &k)) return 0;
    if ((k != rba::kFirstUpcb && k != rba::kFirstLpcb) || page >= 2) {
      for (unsigned d = 0; d < kSockets; ++d) data[d] = m_control.Blank();
      return 0;
    }
    const bool lpcb = k == rba::kFirstLpcb;
    for (unsigned d = 0; d < kSockets; ++d) {
      if (page == 1) {
        data[d] = m_control.MapPage(d, lpcb ? kRbaLockedMap : kRbaUnlockedMap);
        continue;
      }
      uint8_t* out = m_control.HeaderPage(d, lpcb ? kRbaLockpchd : kRbaUlockpch, nullptr);
      if (lpcb) {
        const uint8_t* xsr = m_control.Buffer(d, kRbaXsrParti);
        for (uint32_t s = 2; s < rba::kPageSectors; ++s) {
          rba::PutSector(out, s, rba::Sector(xsr, 0));
          rba::PutChunk(out, s, rba::Chunk(xsr, 0));
        }
      }
      data[d] = out;
    }
    return 0;
  }
};

BB_SCHEME_REGISTER(BBMgr_GBBM2_PIA_RFS121)
