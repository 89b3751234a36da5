// Scheme 95 "GBBM v2.2 for SMD Image Format": the GBBM v2.2 layout of bbm/samsung/Gbbm22Smd.h.
#include "bbm/Scheme.h"
#include "bbm/samsung/Gbbm22Smd.h"
#include "platform/Kernel.h"

class BBMgr_GBBM22_SMDImageFormat : public SchemeOf<BBMgr_GBBM22_SMDImageFormat, Gbbm22Smd> {
 public:
  static constexpr SchemeIdentity kIdentity{95, "GBBM v2.2 for SMD Image Format",
                                            "bbm/samsung/BBMgr_GBBM22_SMDImageFormat.cpp"};
  static constexpr RbaLayout kLayout = kSmdLayout;

  template <class... Args>
  explicit BBMgr_GBBM22_SMDImageFormat(Args... args) : SchemeOf(args...) {
    dbgprintf("%s::ctor\n", kIdentity.class_name);
  }
};

BB_SCHEME_REGISTER(BBMgr_GBBM22_SMDImageFormat)
