// Scheme "NFC MPF": the Generic Multiple Partition layout with its own mark table (spare bytes 0 and 53 on an
// 8-bit device); initial bad blocks are filled with zeros.
#include <memory>
#include <new>

#include "bbm/BBRegistry.h"
#include "bbm/partition/BBMgr_GenericMPF.h"

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
 public:
  static constexpr uint32_t kMarkEntries = 64;

  BBMgr_NFC_ECC_Multiple_Parition(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                  uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size, FlashProgAPI* api,
                                  uint8_t data_width, uint32_t die_avail_start, uint32_t die_data_start,
                                  uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
                                  uint32_t bbmark_offset)
      : BBMgr_GenericMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                         die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size,
                         bbmark_offset) {
    const char* const file = "BBMgr_NFC_ECC_Multiple_Partition";
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
      RaiseError(kErrParam, __LINE__, file, "device data width specified niether 16 nor 8!?");
    m_nfc_bbmark.reset(new (std::nothrow) uint16_t[kMarkEntries]());
    if (!m_nfc_bbmark) RaiseError(kErrParam, __LINE__, file, "No enough memory for the NFC bad block mark table");
    uint16_t* t = m_nfc_bbmark.get();
    if (m_dev_word_size == 1) {
      t[0] = t[53] = BBMARK_CMP_AND_LOW;
      t[54] = BBMARK_CMP_END;
    } else {
      t[0] = t[5] = BBMARK_CMP_AND_WORD;
      t[6] = BBMARK_CMP_END;
    }
  }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(params);
  }

  bool FillBadBlocksWithZeros() override { return true; }
  bool HasSpecialBBmark() override { return true; }
  uint16_t* GetSpecialBBmark() override { return m_nfc_bbmark.get(); }

 private:
  std::unique_ptr<uint16_t[]> m_nfc_bbmark;
};

BB_SCHEME_REGISTRATION(129, "NFC MPF", "bbm/partition/BBMgr_NFC_ECC_Multiple_Partition.cpp",
                       BBMgr_NFC_ECC_Multiple_Parition::Construct)
