// Scheme 176 "Skip bad blocks MLC4": the basic skip layout; scheme 138 under its own number.
#include "bbm/skip/SkipMLC.h"

class BBMgr_Skip_MLC4 : public SchemeOf<BBMgr_Skip_MLC4, MlcPageSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{176, "Skip bad blocks MLC4", "bbm/skip/BBMgr_Skip_MLC4.cpp"};
  static constexpr const MlcPageSet& kLayout = kMlcPagesScheme138;
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_Skip_MLC4)
