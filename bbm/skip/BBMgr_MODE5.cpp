// Scheme 72 "Techsonic Mode5 style": skip layout behind a table block whose pages all hold the
// socket's "NAND002GMODE5" table page (16-bit count). For an image below the capacity the table block takes the
// place of the image's last block; Initialize selects that block for program and erase.
#include "bbm/skip/TablePage.h"

class BBMgr_MODE5 : public SchemeOf<BBMgr_MODE5, TablePageSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{72, "Techsonic Mode5 style", "bbm/skip/BBMgr_MODE5.cpp"};
  static constexpr TablePageLayout kLayout{"NAND002GMODE5", 2, false, true};
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_MODE5)
