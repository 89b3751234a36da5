// Scheme 127 "PAN No Map style": the PAN boot-area layout (PanBootArea.h); a socket with more listed bad blocks
// than the reserve, anywhere on the chip, fails.
#include <cinttypes>

#include "bbm/skip/PanBootArea.h"

class BBMgrPAN_No_Map : public SchemeOf<BBMgrPAN_No_Map, PanBootArea> {
 public:
  static constexpr SchemeIdentity kIdentity{127, "PAN No Map style", "bbm/skip/BBMgr_PAN_No_Map.cpp",
                                            "BBMgrPAN_No_Map"};
  static constexpr uint16_t kLineNotFound = 158;
  static constexpr uint16_t kLineTooMany = 328;

  template <class... Args>
  explicit BBMgrPAN_No_Map(Args... args) : SchemeOf(args...) {
    FindBootArea(kLineNotFound, kLineTooMany);
  }

 private:
  bool OverLimit(unsigned d, char* line, size_t size) override {
    const uint32_t listed = BadBlkEntries(d);
    if (listed <= m_boot_area_reserve) return false;
    TextAppend(line, size, "Too many bad blocks in SKT%d (%d bad blks)", static_cast<int>(SocketNumChange(d + 1)),
               static_cast<int>(listed));
    return true;
  }
};

BB_SCHEME_REGISTER(BBMgrPAN_No_Map)
