// Scheme 94 "Skip with Required Good Blocks": the basic skip layout; a bad block inside the
// required-good area fails its socket at once instead of being listed.
#include <cinttypes>

#include "bbm/skip/SkipFamily.h"

class BBMgr_Skip_RGB : public SchemeOf<BBMgr_Skip_RGB, RequiredGoodSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{94, "Skip with Required Good Blocks", "bbm/skip/BBMgr_Skip_RGB.cpp"};
  static constexpr uint16_t kLineSpare = 77;
  static constexpr ParamRecord kAreaStart{m_spec_func_needed_good_blk_start, kParamMissedFeature, 81};
  static constexpr ParamRecord kAreaSize{m_spec_func_needed_good_blk_size, kParamMissedFeature, 83};

  using SchemeOf::SchemeOf;

  void Initialize() override {
    BadBlockMgr::Initialize();  // also refuses an area beyond the device
    RequireLargePageSpare(kLineSpare);
    m_req_good_start = ParamValue(kAreaStart);
    m_req_good_size = ParamValue(kAreaSize);
    dbgprintf("RequiredGood Block start=#%" PRIu32 ", Number of Required good block=#%" PRIu32 "\n", m_req_good_start,
              m_req_good_size);
  }
};

BB_SCHEME_REGISTER(BBMgr_Skip_RGB)
