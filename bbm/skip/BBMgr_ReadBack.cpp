// Scheme 140 "BBM_ReadBack": a window of the chip's blocks copied one to one into the image (for reading a master
// chip). No bad block is skipped: a bad block only leaves its place in the image empty (unless bad blocks are read
// too), and the window may be moved to the start of the image. The user may name one spare-area word and compare
// code for the bad-block mark.
//
// The window: chip blocks [F, F + T). Moved, image block L reads chip block F + L (L < T); otherwise image block L
// reads chip block L for F <= L < F + T. A moved window never reaches past the device: without a total of the
// user's it is shortened to N - F.
#include <cinttypes>
#include <cstdint>

#include "bbm/MarkTable.h"
#include "bbm/Scheme.h"
#include "platform/Kernel.h"

class BBMgr_ReadBack : public SchemeOf<BBMgr_ReadBack, BadBlockMgr> {
 public:
  static constexpr SchemeIdentity kIdentity{140, "BBM_ReadBack", "bbm/skip/BBMgr_ReadBack.cpp"};

  static constexpr uint16_t kLineLocationMissed = 160;
  static constexpr uint16_t kLineLocationValue = 163;
  static constexpr uint16_t kLineStyleValue = 156;
  static constexpr uint16_t kLineMarkTable = 170;
  static constexpr uint16_t kLineBeyond = 231;
  static constexpr uint32_t kTableSlack = 10;  // entries beyond one per spare word

  static constexpr ParamRecord kReadBad{"BBM RB: Read Bad Blocks"};
  static constexpr ParamRecord kMove{"BBM RB: Move Read Blocks"};
  static constexpr const char* kFromName = "BBM RB: Read Chip Blocks From";
  static constexpr const char* kTotalName = "BBM RB: Total Read Blocks";
  static constexpr ParamRecord kStyle{"BBM RB: BB Mark Style"};
  static constexpr const char* kLocationName = "BBM RB: BB Mark Location";

  using SchemeOf::SchemeOf;

  void Initialize() override {
    static const char* const kBanner[] = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Vostrane Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n\n",
    };
    for (const char* line : kBanner) Post(line);
    BadBlockMgr::Initialize();
    ReadWindow();
    BuildMarkTable();
    PostSummary();
  }

  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    const uint64_t chip = ChipBlock(log);
    if (chip >= m_dev_blocks) Raise(kErrRange, kLineBeyond, nullptr);
    for (unsigned d = 0; d < kSockets; ++d) {
      phys[d] = static_cast<uint32_t>(chip);
      if (m_read_bad_blocks || !Listed(d, phys[d])) continue;
      phys[d] = 0;
      dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", static_cast<int>(d), static_cast<int>(log));
    }
    return 0;
  }

  uint32_t NumBlocksProgGet() override { return m_move_blocks ? m_read_total : Smaller(m_img_blocks, m_dev_blocks); }
  uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    mode = DATA_MODE_SHARED;
    uint8_t* p = nullptr;
    const int result = PageDataGetRead(blk, page, p, info);
    for (unsigned d = 0; d < kSockets; ++d) data[d] = p;
    return result;
  }

  int PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& dst, ImagePageInfo& info) override {
    const int result = BadBlockMgr::PageDataGetRead(blk, page, dst, info);
    if (!m_move_blocks && (blk < m_read_from || blk - m_read_from >= m_read_total)) {
      dst = nullptr;
      if (page == 0) dbgprintf("PageDataGetRead Block #%d over range A\n", static_cast<int>(blk));
    } else if (m_move_blocks && blk >= m_read_total) {
      dst = nullptr;
      if (page == 0) dbgprintf("PageDataGetRead Block #%d over range B\n", static_cast<int>(blk));
    }
    if (m_read_bad_blocks || dst == nullptr) return result;
    const uint64_t chip = ChipBlock(blk);
    for (unsigned d = 0; d < kSockets; ++d) {
      if (chip >= m_dev_blocks || !Listed(d, static_cast<uint32_t>(chip))) continue;
      dst = nullptr;
      if (page == 0)
        dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", static_cast<int>(d), static_cast<int>(blk));
      break;
    }
    return result;
  }

  bool BadBlocksReadNotify() override { return false; }
  bool HasSpecialBBmark() override { return !m_default_bbmark && m_marks.Held(); }
  uint16_t* GetSpecialBBmark() override { return m_marks.Table(); }

 private:
  static uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

  void Post(const char* text) const {
    if (m_flashapi_p != nullptr) m_flashapi_p->EvtLogPost(text);
  }
  uint64_t ChipBlock(uint32_t log) const { return uint64_t(log) + (m_move_blocks ? m_read_from : 0); }

  // The parameters in their order, each rule applied with the values set so far.
  void ReadWindow() {
    const uint32_t n = m_dev_blocks;
    const uint32_t i = m_img_blocks;
    m_read_bad_blocks = ParamValue(kReadBad) != 0;
    m_move_blocks = ParamValue(kMove) != 0;
    m_read_from = 0;
    m_read_total = Smaller(n, i);
    uint32_t f = 0;
    if (ParamRead(kFromName, &f)) {
      if (m_move_blocks)
        m_read_from = f < n ? f : 0;
      else
        m_read_from = f < m_read_total ? f : 0;
    }
    uint32_t t = 0;
    if (ParamRead(kTotalName, &t)) {
      if (m_move_blocks) {
        m_read_total = t != 0 && t <= i && uint64_t(t) + m_read_from <= n ? t : n - m_read_from;
        m_read_total = Smaller(m_read_total, i);
      } else {
        m_read_total = t != 0 && uint64_t(m_read_from) + t <= m_read_total ? t : m_read_total - m_read_from;
      }
    } else if (m_move_blocks && uint64_t(m_read_from) + m_read_total > n) {
      m_read_total = n - m_read_from;  // the window stays on the device
    }
  }

  void BuildMarkTable() {
    m_default_bbmark = true;
    const uint32_t style = ParamValue(kStyle);
    if (style == 0) return;
    if (style > 0xFFFFu) Raise(kErrParam, kLineStyleValue, "'BBM RB: BB Mark Style' has bad value");
    uint32_t location = 0;
    if (!ParamRead(kLocationName, &location))
      Raise(kErrParam, kLineLocationMissed, "'BBM RB: BB Mark Location' missed");
    if (location >= m_spare_size) Raise(kErrParam, kLineLocationValue, "'BBM RB: BB Mark Location' has bad value");
    // The user's code at the user's spare word, every entry after it the end code; any data width.
    const uint16_t code = static_cast<uint16_t>(style);
    const MarkTableLayout marks = MarkTableLayout::Entries(m_spare_size + kTableSlack)
                                      .Marks(MarkTableLayout::kByte, {location})
                                      .Marks(MarkTableLayout::kWord, {location})
                                      .Codes(code, code)
                                      .EndAt(location + 1, location + 1)
                                      .EndFilled()
                                      .AnyWidth()
                                      .Lines(0, 0, kLineMarkTable);
    m_marks.Build(marks, *this);
    m_default_bbmark = false;
    char line[96] = "";
    TextAppend(line, sizeof line, "BB mark located at #%dth of spare area, style is 0x%X\n", static_cast<int>(location),
               static_cast<unsigned>(style));
    Post(line);
  }

  void PostSummary() const {
    Post("\nAccording the default settings and/or the special feature settings, \n");
    Post("This BBM will work as below information: \n");
    if (m_read_bad_blocks) {
      Post("As enabled to read the bad block, Please pay attention to the below settings:\n");
      Post("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
      Post("___2nd, Verify may have errors because of the error-bits;\n\n");
    }
    const int first = static_cast<int>(m_read_from);
    const int last = static_cast<int>(m_read_from + m_read_total - 1);
    char line[160] = "";
    TextAppend(line, sizeof line,
               "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
               "meaningless\n",
               first, last);
    Post(line);
    line[0] = '\0';
    if (m_move_blocks)
      TextAppend(line, sizeof line,
                 "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", first,
                 last, static_cast<int>(m_read_total - 1));
    else
      TextAppend(line, sizeof line,
                 "#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first,
                 last);
    Post(line);
    Post("\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n");
  }

  bool m_read_bad_blocks = false;
  bool m_move_blocks = false;
  uint32_t m_read_from = 0;
  uint32_t m_read_total = 0;
  bool m_default_bbmark = true;
  MarkTable m_marks;
};

BB_SCHEME_REGISTER(BBMgr_ReadBack)
