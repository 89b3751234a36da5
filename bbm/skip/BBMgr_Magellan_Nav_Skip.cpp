// Scheme 150 "Magellan Navigation large blocks": the basic skip layout with a special mark table of 64
// entries that compares the low byte of spare word 5 only.
#include "bbm/BBRegistry.h"
#include "bbm/skip/SpecialMark.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFileMagellan = "BBMgr_Magellan_Nav_Skip";
constexpr uint32_t kEntries = 64;
constexpr uint32_t kMarkPosition = 5;
constexpr uint16_t kLineTable = 64;
constexpr uint16_t kLineWidth = 71;
}  // namespace

class BBMgr_Magellan_Nav_Skip : public BBMgr_SkipMarkTable {
 public:
  BBMgr_Magellan_Nav_Skip(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                          uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                          uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                          uint32_t die_data_end, uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipMarkTable(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                            die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size,
                            bbmark_offset, kFileMagellan) {}
  ~BBMgr_Magellan_Nav_Skip() override { dbgwrite("BBMgr_Magellan_Nav_Skip: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Magellan_Nav_Skip>(params); }

  void Initialize() override {
    if (m_special_bbmark == nullptr) {
      // Only the 8-bit table is defined: any other width is refused before anything is taken from the host.
      if (m_dev_word_size != 1) RaiseError(kErrParam, kLineWidth, kFileMagellan, kDataWidthText);
      if (m_spare_size <= kMarkPosition)
        RaiseError(kErrParam, kLineWidth, kFileMagellan, "Spare area too small for the bad block mark at word 5");
      uint16_t* table = skipfam::NewMarkTable(m_flashapi_p, kEntries, kLineTable, kFileMagellan);
      table[kMarkPosition] = BBMARK_CMP_AND_LOW;
      m_special_bbmark = table;
    }
    BadBlockMgr::Initialize();
  }
};

BB_SCHEME_REGISTRATION(150, "Magellan Navigation large blocks", "bbm/skip/BBMgr_Magellan_Nav_Skip.cpp",
                       BBMgr_Magellan_Nav_Skip::Construct)
