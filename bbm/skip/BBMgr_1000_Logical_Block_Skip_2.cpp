// Scheme 54 "1000 Logical Block Skip 2.0": zones of 1024 physical blocks, zone z holding logical 1000z
// to 1000z + 999.
//
// Guard: a plain walk lets a zone with more than its 24 spare blocks' worth of bad blocks push its last logical
// blocks onto the next zone's first blocks, where they share a physical block with that zone's own. Such a socket
// is failed instead (a zone absorbs at most its 24 spare blocks), after the base checks, as scheme 21 does at its
// limit and with its report.
#include "bbm/skip/SkipZones.h"

class BBMgr_2_1000_LogBlock_Skip : public SchemeOf<BBMgr_2_1000_LogBlock_Skip, ZoneSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{
      54, "1000 Logical Block Skip 2.0", "bbm/skip/BBMgr_1000_Logical_Block_Skip_2.cpp", "BBMgr_2_1000_LogBlock_Skip"};
  static constexpr ZoneLayout kLayout{false, 58, kZoneSpare};
  using SchemeOf::SchemeOf;
};

BB_SCHEME_REGISTER(BBMgr_2_1000_LogBlock_Skip)
