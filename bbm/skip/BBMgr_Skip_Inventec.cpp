// Scheme 88 "Skip_Inventec": the basic skip layout; blocks 0 to 9 must be good: a bad block there
// fails its socket at once instead of being listed.
#include "bbm/skip/SkipFamily.h"

class BBMgr_Skip_Inventec : public SchemeOf<BBMgr_Skip_Inventec, RequiredGoodSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{88, "Skip_Inventec", "bbm/skip/BBMgr_Skip_Inventec.cpp"};
  static constexpr uint16_t kLineSpare = 70;
  static constexpr uint32_t kAreaStart = 0;
  static constexpr uint32_t kAreaSize = 10;

  using SchemeOf::SchemeOf;

  void Initialize() override {
    BadBlockMgr::Initialize();
    RequireLargePageSpare(kLineSpare);
    m_req_good_start = kAreaStart;
    m_req_good_size = kAreaSize;
  }
};

BB_SCHEME_REGISTER(BBMgr_Skip_Inventec)
