// Scheme 60 "Skip with Specail Bad Block Mark": the basic skip layout with a special mark table of 32
// entries: the mark compared at spare words 0, 5 and "Bad Block Marker Offset" (AND of the positions).
#include <cinttypes>

#include "bbm/BBRegistry.h"
#include "bbm/skip/SpecialMark.h"
#include "platform/Kernel.h"

namespace {
constexpr const char* kFileBBMark = "BBMgr_Skip_BBMark";
constexpr const char* kParamOffset = "Bad Block Marker Offset";
constexpr const char* kParamMasks = "Bad Block Mark Masks";
constexpr uint32_t kEntries = 32;
constexpr uint32_t kFixedPosition = 5;
constexpr uint16_t kLineOffsetMissing = 87;
constexpr uint16_t kLineTable = 92;
constexpr uint16_t kLineWidth = 131;
constexpr uint16_t kLineOffsetRange = 96;
constexpr uint16_t kLineMaskRange = 101;
}  // namespace

class BBMgr_Skip_BBMark : public BBMgr_SkipMarkTable {
 public:
  BBMgr_Skip_BBMark(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                    uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                    uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                    uint32_t whole_avail_size, uint32_t bbmark_offset)
      : BBMgr_SkipMarkTable(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                            die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size,
                            bbmark_offset, kFileBBMark) {}
  ~BBMgr_Skip_BBMark() override { dbgwrite("BBMgr_Skip_BBMark: dtor\n"); }

  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_BBMark>(params); }

  void Initialize() override {
    BadBlockMgr::Initialize();
    if (m_special_bbmark != nullptr) return;  // built once; the parameters are not read again

    uint32_t offset = 0;
    SFValueGetPrivate(kParamOffset, &offset, kLineOffsetMissing, kFileBBMark);
    const uint32_t masks = skipfam::OptionalParam(m_flashapi_p, kParamMasks, 0);
    if (m_dev_word_size != 1 && m_dev_word_size != 2) RaiseError(kErrParam, kLineWidth, kFileBBMark, kDataWidthText);
    // The offset names a spare word inside the table (the last entry is the end mark) and inside the spare area.
    if (offset >= kEntries - 1 || offset >= m_spare_size) {
      char msg[128] = "";
      TextAppend(msg, sizeof msg, "Invalid setting for \"%s\" (%" PRIu32 " lies beyond the mark table)", kParamOffset,
                 offset);
      RaiseError(kErrParam, kLineOffsetRange, kFileBBMark, msg);
    }
    uint16_t code = BBMARK_CMP_AND_LOW;
    if (m_dev_word_size == 2) {
      static const uint16_t kMaskCodes[] = {BBMARK_CMP_AND_WORD, BBMARK_CMP_AND_LOW, BBMARK_CMP_AND_HIGH};
      if (masks >= sizeof kMaskCodes / sizeof kMaskCodes[0]) {
        char msg[128] = "";
        TextAppend(msg, sizeof msg, "Invalid setting for \"%s\" (%" PRIu32 "; 0, 1 or 2)", kParamMasks, masks);
        RaiseError(kErrParam, kLineMaskRange, kFileBBMark, msg);
      }
      code = kMaskCodes[masks];
    }

    uint16_t* table = skipfam::NewMarkTable(m_flashapi_p, kEntries, kLineTable, kFileBBMark);
    if (m_dev_word_size == 1) {
      table[0] = code;
      for (uint32_t i = 1; i < kFixedPosition; ++i) table[i] = BBMARK_CMP_NONE;
      table[kFixedPosition] = code;
      table[offset] = code;  // an offset of 1 to 4 adds a position on an 8-bit device
    } else {
      table[0] = code;
      table[kFixedPosition] = code;
      table[offset] = code;
      for (uint32_t i = 1; i < kFixedPosition; ++i) table[i] = BBMARK_CMP_NONE;  // ... but not on a 16-bit one
    }
    table[kEntries - 1] = BBMARK_CMP_END;
    m_special_bbmark = table;
  }
};

BB_SCHEME_REGISTRATION(60, "Skip with Specail Bad Block Mark", "bbm/skip/BBMgr_Skip_BBMark.cpp",
                       BBMgr_Skip_BBMark::Construct)
