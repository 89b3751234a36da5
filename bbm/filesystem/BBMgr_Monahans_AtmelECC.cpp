// Scheme 201 "Monahans with AtmelECC": the Monahans relocation layout whose table page carries, per 512-byte
// sector, the two 3-byte codes of its pair-exchanged halves (codec::ECC_Monahans_2_3BByte). On a 16-bit device the
// six bytes go out pair-exchanged unless "ECC Byte Swap Enable" asks for their plain order.
#include "bbm/filesystem/MonahansFamily.h"
#include "bbm/filesystem/MonahansRelocTable.h"
#include "codec/FlashFsEcc.h"

class BBMgr_Monahans_AtmelECC : public SchemeOf<BBMgr_Monahans_AtmelECC, MonahansFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{201, "Monahans with AtmelECC", "bbm/filesystem/BBMgr_Monahans_AtmelECC.cpp"};
  static constexpr ParamRecord kByteSwap{"ECC Byte Swap Enable"};
  using SchemeOf::SchemeOf;

 protected:
  void ReadCodeOptions() override {
    m_ecc_byte_swap = 0;
    if (ParamValue(kByteSwap) != 0) m_ecc_byte_swap = 1;
  }
  void SectorCode(const uint8_t* sector, uint8_t* at) const override {
    uint8_t code[MonahansRelocTable::kCodeBytes] = {};
    codec::ECC_Monahans_2_3BByte(sector, code);
    MonahansRelocTable::StoreCode(at, code, m_ecc_byte_swap != 0 ? 1 : m_dev_word_size);
  }

 private:
  uint8_t m_ecc_byte_swap = 0;
};
BB_SCHEME_REGISTER(BBMgr_Monahans_AtmelECC)
