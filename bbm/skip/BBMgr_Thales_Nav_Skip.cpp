// Scheme 23 "Thales Navigation Skip": the basic skip layout under its own number.
#include "bbm/skip/SkipFamily.h"

class BBMgr_Thales_Nav_Skip : public SchemeOf<BBMgr_Thales_Nav_Skip, SkipFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{23, "Thales Navigation Skip", "bbm/skip/BBMgr_Thales_Nav_Skip.cpp"};
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_Thales_Nav_Skip)
