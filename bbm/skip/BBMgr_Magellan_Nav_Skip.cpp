// Scheme 150 "Magellan Navigation large blocks": the basic skip layout with a special mark table of 64
// entries that compares the low byte of spare word 5 only. Only the 8-bit table is defined: the table is built
// before the base Initialize, so that any other width is refused before anything is taken from the host.
#include "bbm/skip/SpecialMark.h"

class BBMgr_Magellan_Nav_Skip : public SchemeOf<BBMgr_Magellan_Nav_Skip, MarkedSkip> {
 public:
  static constexpr SchemeIdentity kIdentity{150, "Magellan Navigation large blocks",
                                            "bbm/skip/BBMgr_Magellan_Nav_Skip.cpp"};
  static constexpr MarkTableLayout kLayout = MarkTableLayout::Entries(64)
                                                 .EndAt(63, 63)
                                                 .Marks(MarkTableLayout::kByte, {5})
                                                 .Codes(BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_LOW)
                                                 .ByteWideOnly()
                                                 .Lines(71, 71, 64);

  using SchemeOf::SchemeOf;

  void Initialize() override {
    BuildMarks();
    BadBlockMgr::Initialize();
  }
};

BB_SCHEME_REGISTER(BBMgr_Magellan_Nav_Skip)
