// Scheme 186 "Skip bad blocks MLC5": the basic skip layout; scheme 138 under its own number.
#include "bbm/skip/SkipMLC.h"

class BBMgr_Skip_MLC5 : public SchemeOf<BBMgr_Skip_MLC5, MlcPageSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{186, "Skip bad blocks MLC5", "bbm/skip/BBMgr_Skip_MLC5.cpp"};
  static constexpr const MlcPageSet& kLayout = kMlcPagesScheme138;
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_Skip_MLC5)
