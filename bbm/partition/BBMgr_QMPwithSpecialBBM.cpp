// Scheme "QMP with Special BB Mark": the Qualcomm multiple-partition layout (its partition errors carry
// BBMgr_QualcommMPF's file) whose factory bad blocks are found by a page check instead of the spare marks: on
// each socket a block is bad when any byte of a mark in the main area of its mark pages differs from 0xFF. The
// sockets' verdicts are gathered in a table of one byte per block that the scan hands back to the algorithm.
#include <cinttypes>
#include <new>

#include "bbm/partition/BBMgr_QualcommMPF.h"
#include "platform/Kernel.h"

class BBMgr_QMP_spBBM : public SchemeOf<BBMgr_QMP_spBBM, BBMgr_QualcommMPF> {
 public:
  static constexpr SchemeIdentity kIdentity{219, "QMP with Special BB Mark", "bbm/partition/BBMgr_QMPwithSpecialBBM.cpp",
                                            SchemeIdentity::kNoTrace};
  static constexpr uint16_t kLineTable = 119;
  static constexpr uint16_t kLineQueryWidth = 160;
  static constexpr uint16_t kLineAnalyzeWidth = 183;
  static constexpr const char* kWidthText = "DEVICE WIDTH not supported!\n";
  static constexpr uint16_t kDefaultPages = 2;

  template <class... Args>
  explicit BBMgr_QMP_spBBM(Args... args) : SchemeOf(args...) {
    dbgprintf("BBMgr_QMP_spBBM construct\n");
    m_bbm_bytes = static_cast<uint16_t>(m_dev_word_size);
  }
  ~BBMgr_QMP_spBBM() override {
    dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
    delete[] m_BBTable;
  }

  void Initialize() override {
    dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
    BBMgr_QualcommMPF::Initialize();
    if (m_BBTable == nullptr) {
      m_BBTable = new (std::nothrow) uint8_t[m_dev_blocks];
      if (m_BBTable == nullptr) Raise(kErrParam, kLineTable, "Not Enough Available Memory., NULL == m_BBTable\n");
      for (uint32_t b = 0; b < m_dev_blocks; ++b) m_BBTable[b] = 0;
    }
    ReadMarkPlace();
    char line[128] = "";
    m_flashapi_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
    TextAppend(line, sizeof line,
               "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
               int(m_bbm_loc), int(m_bbm_bytes));
    m_flashapi_p->EvtLogPost(line);
    line[0] = '\0';
    TextAppend(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", int(m_bbm_page),
               int(m_bbm_page) + int(m_bbm_pages) - 1);
    m_flashapi_p->EvtLogPost(line);
    m_flashapi_p->EvtLogPost("----------------------------------------------\n");
  }

  BB_MARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }

  // A fresh verdict for every scan.
  int BB_InitialHandleBBMark() override {
    if (m_BBTable != nullptr)
      for (uint32_t b = 0; b < m_dev_blocks; ++b) m_BBTable[b] = 0;
    return 1;
  }

  // Every word expected 0xFF / 0xFFFF and ignored but the mark's: on an 8-bit device its bytes' words in the low
  // byte, on a 16-bit device its words whole (an odd last byte in the low byte).
  int BB_MarkQueryPage(int index, int block, int& page, uint16_t* expect, uint16_t* mask) override {
    page = index + m_bbm_page;
    for (uint32_t j = 0; j < m_page_size; ++j) {
      expect[j] = 0xFFFF;
      mask[j] = 0xFFFF;
    }
    if (m_dev_word_size == 1) {
      for (uint32_t i = 0; i < m_bbm_bytes; ++i) mask[m_bbm_loc + i] = 0xFF00;
    } else if (m_dev_word_size == 2) {
      for (uint32_t i = 0; i < m_bbm_bytes; i += 2) mask[m_bbm_loc + i / 2] = i + 1 == m_bbm_bytes ? 0xFF00 : 0x0000;
    } else {
      Raise(kErrParam, kLineQueryWidth, kWidthText);
    }
    return 1;
  }

  // The sockets whose mark differed join the block's verdict; the block is never decided early, so every mark
  // page is checked.
  uint16_t BB_MarkAnalyzePageResult(int index, int block, uint16_t* result) override {
    uint16_t bits = 0;
    if (m_dev_word_size == 1) {
      for (uint32_t i = 0; i < m_bbm_bytes; ++i) bits |= result[m_bbm_loc + i];
    } else if (m_dev_word_size == 2) {
      for (uint32_t i = 0; i < m_bbm_bytes; i += 2) bits |= result[m_bbm_loc + i / 2];
    } else {
      Raise(kErrParam, kLineAnalyzeWidth, kWidthText);
    }
    bits &= 0x0F;
    if (m_BBTable != nullptr && block >= 0 && uint32_t(block) < m_dev_blocks)
      m_BBTable[block] = static_cast<uint8_t>(m_BBTable[block] | bits);
    return bits;
  }

  // The mark pages, never past the block's last page.
  int BB_MarkGetNumPages(int block) override {
    const uint32_t left = m_bbm_page < m_pages_per_blk ? m_pages_per_blk - m_bbm_page : 0;
    return static_cast<int>(m_bbm_pages < left ? m_bbm_pages : left);
  }

  bool BB_GetBadBlockInfo(uint8_t* table) override {
    if (m_BBTable == nullptr || table == nullptr) return false;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) table[b] = m_BBTable[b];
    return true;
  }

  uint32_t MarkPage() const { return m_bbm_page; }
  uint32_t MarkPages() const { return m_bbm_pages; }
  uint32_t MarkLocation() const { return m_bbm_loc; }
  uint32_t MarkBytes() const { return m_bbm_bytes; }

 private:
  // Each value that fails its condition is passed over and the default stays; each condition uses the values
  // already settled.
  void ReadMarkPlace() {
    uint32_t v = 0;
    m_bbm_page = 0;
    if (ParamRead("BBM location Page within Block", &v) && v < m_pages_per_blk)
      m_bbm_page = static_cast<uint16_t>(v);
    m_bbm_pages = kDefaultPages;
    if (ParamRead("BBM location Pages", &v) && v <= m_pages_per_blk - m_bbm_page)
      m_bbm_pages = static_cast<uint16_t>(v);
    m_bbm_loc = 0;
    if (ParamRead("BBM location in Main Area", &v) && v < m_page_size && v <= 0xFFFF)
      m_bbm_loc = static_cast<uint16_t>(v);
    m_bbm_bytes = static_cast<uint16_t>(m_dev_word_size);
    if (ParamRead("BBM bytes in Main Area", &v) &&
        uint64_t(v) <= uint64_t(m_page_size - m_bbm_loc) * m_dev_word_size && v <= 0xFFFF)
      m_bbm_bytes = static_cast<uint16_t>(v);
  }

  uint8_t* m_BBTable = nullptr;  // bit d of byte b: block b bad on DUT d
  uint16_t m_bbm_page = 0;
  uint16_t m_bbm_pages = kDefaultPages;
  uint16_t m_bbm_loc = 0;
  uint16_t m_bbm_bytes = 1;
};

BB_SCHEME_REGISTER(BBMgr_QMP_spBBM)
