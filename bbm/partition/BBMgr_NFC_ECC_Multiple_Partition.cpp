// Scheme "NFC MPF": the Generic Multiple Partition layout (its errors at Initialize carry BBMgr_GenericMPF's
// file) with its own mark table, built in the module's heap by the constructor (spare bytes 0 and 53 on an 8-bit
// device, words 0 and 5 on a 16-bit one); initial bad blocks are filled with zeros. The Generic table is built
// too and never handed out; the destructor writes no line of its own.
#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_NFC_ECC_Multiple_Parition : public SchemeOf<BBMgr_NFC_ECC_Multiple_Parition, BBMgr_GenericMPF> {
 public:
  static constexpr SchemeIdentity kIdentity{129, "NFC MPF", "bbm/partition/BBMgr_NFC_ECC_Multiple_Partition.cpp",
                                            SchemeIdentity::kNoTrace};
  static constexpr MarkTableLayout kNfcMarks = MarkTableLayout::Entries(64)
                                                   .EndAt(54, 6)
                                                   .Marks(MarkTableLayout::kByte, {0, 53})
                                                   .Marks(MarkTableLayout::kWord, {0, 5})
                                                   .InModuleHeap("the NFC bad block mark table")
                                                   .Lines(23, 0, 25);

  template <class... Args>
  explicit BBMgr_NFC_ECC_Multiple_Parition(Args... args) : SchemeOf(args...) {
    m_nfc_bbmark.Build(kNfcMarks, *this);
  }

  bool FillBadBlocksWithZeros() override { return true; }
  bool HasSpecialBBmark() override { return true; }
  uint16_t* GetSpecialBBmark() override { return m_nfc_bbmark.Table(); }

 private:
  MarkTable m_nfc_bbmark;
};

BB_SCHEME_REGISTER(BBMgr_NFC_ECC_Multiple_Parition)
