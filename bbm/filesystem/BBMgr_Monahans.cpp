// Scheme 108 "Monahans BBM": the Monahans relocation layout with the 6-byte sector code (codec/FlashFsEcc.h).
#include "bbm/filesystem/MonahansFamily.h"

class BBMgr_Monahans : public SchemeOf<BBMgr_Monahans, MonahansFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{108, "Monahans BBM", "bbm/filesystem/BBMgr_Monahans.cpp"};
  using SchemeOf::SchemeOf;
};
BB_SCHEME_REGISTER(BBMgr_Monahans)
