// Scheme 53 "Techsonic Mode4 style": skip layout behind a table block whose pages all hold the
// socket's "NAND128MMODE4" table page (8-bit count). The table block is counted on top of the image.
#include "bbm/skip/TablePage.h"

class BBMgr_MODE4 : public SchemeOf<BBMgr_MODE4, TablePageSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{53, "Techsonic Mode4 style", "bbm/skip/BBMgr_MODE4.cpp"};
  static constexpr TablePageLayout kLayout{"NAND128MMODE4", 1, true, false};
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_MODE4)
