// Scheme 98 "Skip Bad Blocks for MLC": the basic skip layout; pages 2 to 5, 126 and 127 of logical block 0
// get no data.
#include "bbm/skip/SkipMLC.h"

class BBMgr_Skip_MLC : public SchemeOf<BBMgr_Skip_MLC, MlcPageSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{98, "Skip Bad Blocks for MLC", "bbm/skip/BBMgr_Skip_MLC.cpp"};
  static constexpr const MlcPageSet& kLayout = kMlcPagesScheme98;
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_Skip_MLC)
