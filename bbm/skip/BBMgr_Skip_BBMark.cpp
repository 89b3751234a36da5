// Scheme 60 "Skip with Specail Bad Block Mark": the basic skip layout with a special mark table of 32
// entries: the mark compared at spare words 0, 5 and "Bad Block Marker Offset" (AND of the positions). An
// offset of 1 to 4 adds a position on an 8-bit device but not on a 16-bit one, where "Bad Block Mark Masks"
// picks the compared part of the word.
#include "bbm/skip/SpecialMark.h"

class BBMgr_Skip_BBMark : public SchemeOf<BBMgr_Skip_BBMark, MarkedSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{60, "Skip with Specail Bad Block Mark", "bbm/skip/BBMgr_Skip_BBMark.cpp"};
  static constexpr MarkTableLayout kLayout =
      MarkTableLayout::Entries(32)
          .EndAt(31, 31)
          .Marks(MarkTableLayout::kByte, {0, 5})
          .Marks(MarkTableLayout::kWord, {0, 5})
          .Codes(BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_LOW)
          .Offset(
              {"Bad Block Marker Offset", kParamMissing, 87, kRangeInvalidSetting, 96, " lies beyond the mark table"},
              0, 5)
          .OffsetInsideSpare()
          .Masks({"Bad Block Mark Masks", kParamOptional, 0, kRangeInvalidSetting, 101, "; 0, 1 or 2"})
          .Lines(131, 0, 92);

  using SchemeOf::SchemeOf;

  void Initialize() override {
    BadBlockMgr::Initialize();
    BuildMarks();
  }
};

BB_SCHEME_REGISTER(BBMgr_Skip_BBMark)
