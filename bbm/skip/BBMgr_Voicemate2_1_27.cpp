// Scheme 65 "Voicemate2": 4 or 5 language regions ending at the device's last block, a good block, seven good
// pairs and two good quadruples from block 65, and the address tables of blocks 80 and 84 moved into logical
// blocks 82 and 86.
#include "bbm/skip/Voicemate2.h"

class BBMgr_Voicemate2_1 : public SchemeOf<BBMgr_Voicemate2_1, Voicemate2Skip> {
 public:
  static constexpr SchemeIdentity kIdentity{65, "Voicemate2", "bbm/skip/BBMgr_Voicemate2_1_27.cpp",
                                            "BBMgr_Voicemate2_1"};
  static constexpr uint16_t kLineLangMissing = 310;
  static constexpr uint16_t kLineLangRange = 312;
  static constexpr ParamRecord kLangParam{"Voicemate2 - language cnt", kParamMissing, kLineLangMissing};
  static constexpr unsigned kPairs = 7;
  static constexpr unsigned kQuad1 = 8, kQuad2 = 9;  // m_RegionBlk indices of Q1 and Q2
  static constexpr Voicemate2Table kTables[] = {{80, 81, kQuad1, 2, 0}, {84, 85, kQuad2, 2, 10}};
  static constexpr Voicemate2Layout kLayout{kTables, 2, true, 20, 301, 302, 303, 304, 305};

  using SchemeOf::SchemeOf;

 protected:
  uint32_t LangCount() const override { return m_LangCnt; }
  uint32_t LangBase() const override { return m_dev_blocks - kLangBlocks * m_LangCnt; }
  uint32_t MinDevBlocks() const override { return 450 + kLangBlocks * m_LangCnt; }

  void ReadParams() override {
    const uint32_t cnt = ParamValue(kLangParam);
    if (cnt != 4 && cnt != 5) Raise(kErrParam, kLineLangRange, "Parameter out of range: Voicemate2 - language cnt ");
    m_LangCnt = cnt;
  }

  void SetFixedEntries(int s) override {
    const uint32_t fixed[][2] = {{1, 65}, {22, 129}, {24, 385}, {26, 449}};
    for (const auto& e : fixed) Store_Address_Into_Managment_Block(s, e[0], e[1]);
  }

  void PlaceRuns(int s) override {
    Store_Address_Into_Managment_Block(s, 0, Search_Valid_Block(s, 1));
    Store_Address_Into_Managment_Block(s, 23, Search_Valid_Block(s, 129));
    Store_Address_Into_Managment_Block(s, 25, Search_Valid_Block(s, 385));
    const uint32_t first = Search_Valid_Block(s, 65);
    Store_Address_Into_Managment_Block(s, 2, first);
    m_RegionBlk[s][0] = first;
    uint32_t p = first + 1;
    for (unsigned k = 1; k <= kPairs; ++k) {
      p = Assign_Dynamic_Region(s, p, 2);
      Store_Address_Into_Managment_Block(s, 2 * k + 1, p);
      Store_Address_Into_Managment_Block(s, 2 * k + 2, p + 2);
      m_RegionBlk[s][k] = p;
      p += 2;
    }
    const uint32_t q1 = Assign_Dynamic_Region(s, p, 4);
    Store_Address_Into_Managment_Block(s, 17, q1);
    Store_Address_Into_Managment_Block(s, 18, q1 + 4);
    m_RegionBlk[s][kQuad1] = q1;
    const uint32_t q2 = Assign_Dynamic_Region(s, q1 + 4, 4);
    Store_Address_Into_Managment_Block(s, 19, q2);
    Store_Address_Into_Managment_Block(s, 20, q2 + 4);
    Store_Address_Into_Managment_Block(s, 21, q2 + 4);
    m_RegionBlk[s][kQuad2] = q2;
  }

  void TranslateAreas(uint32_t log, uint32_t* phys, bool checked) override {
    if (log == 65) {
      OnRun(0, 0, phys);
    } else if (log <= 79) {
      OnRun((log - 64) / 2, log % 2, phys);
    } else if (log <= 83) {
      OnRun(kQuad1, log - 80, phys);
    } else if (log <= 87) {
      OnRun(kQuad2, log - 84, phys);
    } else if (log <= 128) {
      AllOn(128, phys);
    } else if (log <= 384) {
      SkipClamp(log, 129, 384, phys, checked);
    } else if (log <= 448) {
      SkipClamp(log, 385, 448, phys, checked);
    } else {
      SkipClamp(log, 449, LangBase() - 1, phys, checked);
    }
  }

 private:
  uint32_t m_LangCnt = 4;
};

BB_SCHEME_REGISTER(BBMgr_Voicemate2_1)
