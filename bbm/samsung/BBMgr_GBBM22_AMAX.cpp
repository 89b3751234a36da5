// Scheme 112 "AMAX GBBM v2.2": the GBBM v2.2 layout of bbm/samsung/Gbbm22Smd.h, with the control sectors built
// again whenever page 0 of logical block 0 is asked for. A socket reported then is one the host still has; a stop
// answer ends the operation.
#include "bbm/Scheme.h"
#include "bbm/samsung/Gbbm22Smd.h"
#include "platform/Kernel.h"

class BBMgr_GBBM22_AMAX : public SchemeOf<BBMgr_GBBM22_AMAX, Gbbm22Smd> {
 public:
  static constexpr SchemeIdentity kIdentity{112, "AMAX GBBM v2.2", "bbm/samsung/BBMgr_GBBM22_AMAX.cpp"};
  static constexpr RbaLayout kLayout = kSmdLayout;

  template <class... Args>
  explicit BBMgr_GBBM22_AMAX(Args... args) : SchemeOf(args...) {
    dbgprintf("%s::ctor\n", kIdentity.class_name);
  }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    m_control.CheckPage(blk, page);
    if (blk == 0 && page == 0) {
      // Each rebuild reports afresh: a socket the host has taken in again is reported again.
      OperationBegins();
      if (PCBBufferGenerate()) return 1;
    }
    return Gbbm22Smd::PageDataGet(blk, page, mode, data, info);
  }
};

BB_SCHEME_REGISTER(BBMgr_GBBM22_AMAX)
