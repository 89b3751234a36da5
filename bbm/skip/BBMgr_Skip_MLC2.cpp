// Scheme 138 "Skip bad blocks MLC2": the basic skip layout; pages 4 to 9, 126 and 127 of logical block 0
// get no data.
#include "bbm/skip/SkipMLC.h"

class BBMgr_Skip_MLC2 : public SchemeOf<BBMgr_Skip_MLC2, MlcPageSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{138, "Skip bad blocks MLC2", "bbm/skip/BBMgr_Skip_MLC2.cpp"};
  static constexpr const MlcPageSet& kLayout = kMlcPagesScheme138;
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_Skip_MLC2)
