// Scheme "Multiple Parition Skip for MLC": the QMP layout with a 64-entry mark table; pages that are all 0xFF
// are not programmed.
#include <memory>

#include "bbm/partition/PartitionCore.h"

class BBMgr_SkipMPF_MLC : public SchemeOf<BBMgr_SkipMPF_MLC, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{153, "Multiple Parition Skip for MLC",
                                            "bbm/partition/BBMgr_SkipMPF_MLC.cpp"};
  static constexpr PartitionLayout kLayout =
      PartitionLayout::Qmp(kIdentity, partition_marks::QmpMarks(64)).DutBudget();
  static constexpr uint16_t kLineBlankPage = 21;

  template <class... Args>
  explicit BBMgr_SkipMPF_MLC(Args... args)
      : SchemeOf(args...), m_blank_page(NewBuffer(m_full_page_size, 0xFF, "the blank page", kLineBlankPage)) {}

  // During a program a page whose first m_full_page_size bytes are all 0xFF gets no data.
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    const int result = BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    DropBlankPageWhileProgramming(blk, page, data, m_blank_page.get(), m_full_page_size);
    return result;
  }

 private:
  std::unique_ptr<uint8_t[]> m_blank_page;
};

BB_SCHEME_REGISTER(BBMgr_SkipMPF_MLC)
