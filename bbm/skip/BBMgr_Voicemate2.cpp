// Scheme 51 "Voicemate2": three language regions from block N - 1524, a top area of 330 blocks above them,
// seven good pairs and a good triple from block 65, and the address table of block 79 moved into logical
// block 81.
#include "bbm/skip/Voicemate2.h"

class BBMgr_Voicemate2 : public SchemeOf<BBMgr_Voicemate2, Voicemate2Skip> {
 public:
  static constexpr SchemeIdentity kIdentity{51, "Voicemate2", "bbm/skip/BBMgr_Voicemate2.cpp"};
  static constexpr uint32_t kLanguages = 3;
  static constexpr uint32_t kLangFromTop = 1524;
  static constexpr uint32_t kTopBlocks = 330;
  static constexpr unsigned kPairs = 7;
  static constexpr unsigned kTriple = 7;  // m_RegionBlk index of T
  static constexpr Voicemate2Table kTables[] = {{79, 80, kTriple, 2, 90}};
  static constexpr Voicemate2Layout kLayout{kTables, 1, false, 0, 301, 302, 303, 304, 305};

  using SchemeOf::SchemeOf;

 protected:
  uint32_t LangCount() const override { return kLanguages; }
  uint32_t LangBase() const override { return m_dev_blocks - kLangFromTop; }
  uint32_t MinDevBlocks() const override { return 514 + kLangFromTop; }

  void SetFixedEntries(int s) override {
    const uint32_t n = m_dev_blocks;
    const uint32_t fixed[][2] = {{1, 65}, {19, 193}, {21, 449}, {23, 513}, {24, n - kTopBlocks}, {25, n}};
    for (const auto& e : fixed) Store_Address_Into_Managment_Block(s, e[0], e[1]);
  }

  void PlaceRuns(int s) override {
    Store_Address_Into_Managment_Block(s, 0, Search_Valid_Block(s, 1));
    Store_Address_Into_Managment_Block(s, 20, Search_Valid_Block(s, 193));
    Store_Address_Into_Managment_Block(s, 22, Search_Valid_Block(s, 449));
    uint32_t p = 65;
    for (unsigned k = 1; k <= kPairs; ++k) {
      p = Assign_Dynamic_Region(s, p, 2);
      Store_Address_Into_Managment_Block(s, 2 * k, p);
      Store_Address_Into_Managment_Block(s, 2 * k + 1, p + 2);
      m_RegionBlk[s][k - 1] = p;
      p += 2;
    }
    const uint32_t t = Assign_Dynamic_Region(s, p, 3);
    Store_Address_Into_Managment_Block(s, 16, t);
    Store_Address_Into_Managment_Block(s, 17, t + 3);
    Store_Address_Into_Managment_Block(s, 18, t + 3);
    m_RegionBlk[s][kTriple] = t;
  }

  void TranslateAreas(uint32_t log, uint32_t* phys, bool checked) override {
    const uint32_t n = m_dev_blocks;
    if (log <= 78) {
      OnRun((log - 65) / 2, (log - 65) % 2, phys);
    } else if (log <= 81) {
      OnRun(kTriple, log - 79, phys);
    } else if (log <= 192) {
      AllOn(192, phys);
    } else if (log <= 448) {
      SkipClamp(log, 193, 448, phys, checked);
    } else if (log <= 512) {
      SkipClamp(log, 449, 512, phys, checked);
    } else if (log < LangBase()) {
      SkipClamp(log, 513, LangBase() - 1, phys, checked);
    } else {
      // The top area: a bad block here must not end the walk before the clamp.
      SkipClamp(log, n - kTopBlocks, n - 1, phys, false);
    }
  }
};

BB_SCHEME_REGISTER(BBMgr_Voicemate2)
