// Scheme 169 "PAN No Map Config style": the PAN boot-area layout (PanBootArea.h); a socket with more bad blocks
// inside the boot area than "# of Allowable Bad Blocks in Boot Area" (default: the reserve) fails. An allowance
// above the reserve lets a socket through whose replacements then run out (error 40), as the layout has always
// done.
#include <cinttypes>

#include "bbm/skip/PanBootArea.h"

class BBMgrPAN_No_Map_Config : public SchemeOf<BBMgrPAN_No_Map_Config, PanBootArea> {
 public:
  static constexpr SchemeIdentity kIdentity{169, "PAN No Map Config style", "bbm/skip/BBMgr_PAN_No_Map_Config.cpp",
                                            "BBMgrPAN_No_Map_Config"};
  static constexpr uint16_t kLineNotFound = 162;
  static constexpr uint16_t kLineTooMany = 351;
  static constexpr const char* kAllowedName = "# of Allowable Bad Blocks in Boot Area";

  template <class... Args>
  explicit BBMgrPAN_No_Map_Config(Args... args) : SchemeOf(args...) {
    FindBootArea(kLineNotFound, kLineTooMany);
    m_boot_area_allowed = m_boot_area_reserve;
  }

 private:
  void ReadAllowance() override {
    uint32_t allowed = 0;
    if (ParamRead(kAllowedName, &allowed)) m_boot_area_allowed = allowed;
  }

  bool OverLimit(unsigned d, char* line, size_t size) override {
    const uint32_t count = ListedIn(d, 0, m_boot_area_blocks);
    if (count <= m_boot_area_allowed) return false;
    TextAppend(line, size, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
               static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(count));
    return true;
  }

  uint32_t m_boot_area_allowed = 0;
};

BB_SCHEME_REGISTER(BBMgrPAN_No_Map_Config)
