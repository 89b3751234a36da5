// Scheme 21 "1000 Logical Block Skip": zones of 1024 physical blocks; zone 0 holds logical 0 to 1000,
// zone z >= 1 logical 1000z + 1 to 1000z + 1000. More than 22 bad blocks in a zone fail the socket.
#include "bbm/skip/SkipZones.h"

class BBMgr_1000_Logical_Block_Skip : public SchemeOf<BBMgr_1000_Logical_Block_Skip, ZoneSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{21, "1000 Logical Block Skip",
                                            "bbm/skip/BBMgr_1000_Logical_Block_Skip.cpp"};
  // As the product: 22 allowed, though zone 0 has 23 spare blocks, the others 24.
  static constexpr ZoneLayout kLayout{true, 76, 22};
  static constexpr uint16_t kLineMarkerOffset = 62;
  static constexpr uint32_t kMarkerOffset = 53;

  template <class... Args>
  explicit BBMgr_1000_Logical_Block_Skip(Args... args) : SchemeOf(args...) {
    SetZones();
    MoveFactoryMarkOnLargePage(kMarkerOffset, kLineMarkerOffset);
  }
};

BB_SCHEME_REGISTER(BBMgr_1000_Logical_Block_Skip)
