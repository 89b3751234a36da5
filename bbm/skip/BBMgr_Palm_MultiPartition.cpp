// Scheme 93 "Palm MultiPartition": three partitions, boot code [0, T), tokens [T, O) and OS image [O, N), each
// skipping its own bad blocks from its first block. The last blocks of the boot and tokens partitions are their
// reserves ([T - boot allowance, T), [O - tokens allowance, O)): deselected, and read from the device's highest
// block that is good on every socket. A socket with more bad blocks in a partition than it can absorb fails.
#include <cinttypes>
#include <cstdint>

#include "bbm/skip/SkipFamily.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

class BBMgr_PalmMP : public SchemeOf<BBMgr_PalmMP, SkipFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{93, "Palm MultiPartition", "bbm/skip/BBMgr_Palm_MultiPartition.cpp",
                                            "BBMgr_PalmMP"};

  // Lines the host receives.
  static constexpr uint16_t kLineBootMaxMissed = 117;
  static constexpr uint16_t kLineTokensMaxMissed = 122;
  static constexpr uint16_t kLineTokensStartMissed = 127;
  static constexpr uint16_t kLineOsStartMissed = 132;
  static constexpr uint16_t kLineBootMaxRange = 137;
  static constexpr uint16_t kLineTokensStartRange = 139;
  static constexpr uint16_t kLineOsStartRange = 141;
  static constexpr uint16_t kLineTokensMaxRange = 143;
  static constexpr uint16_t kLineNoTopBlock = 203;

  static constexpr ParamRecord kBootMax{"PMP: BootCode Parition MaxBB", kParamMissedFeature, kLineBootMaxMissed};
  static constexpr ParamRecord kTokensMax{"PMP: Tokens Parition MaxBB", kParamMissedFeature, kLineTokensMaxMissed};
  static constexpr const char* kTokensStart = "PMP: Tokens Parition Physical Block starts";
  static constexpr const char* kOsStart = "PMP: OS Image Parition Physical Block starts";

  template <class... Args>
  explicit BBMgr_PalmMP(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgr_PalmMP: contruct\n");
  }

  void Initialize() override {
    BadBlockMgr::Initialize();
    m_dwBootCodeMaxBB = ParamValue(kBootMax);
    m_dwTokensMaxBB = ParamValue(kTokensMax);
    m_dwTokensPhyStartBlock =
        Required(kTokensStart, kLineTokensStartMissed, "Missed PMP: Tokens Parition Physical Block starts'");
    m_dwOSImagePhyStartBlock =
        Required(kOsStart, kLineOsStartMissed, "Missed PMP: OS Image Parition Physical Block starts'");
    const uint32_t t = m_dwTokensPhyStartBlock;
    const uint32_t o = m_dwOSImagePhyStartBlock;
    if (m_dwBootCodeMaxBB > t) Raise(kErrParam, kLineBootMaxRange, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    if (t > o) Raise(kErrParam, kLineTokensStartRange, "ERROR: m_dwTokensPhyStartBlock>m_dwOSImagePhyStartBlock");
    if (o > m_dev_blocks) Raise(kErrParam, kLineOsStartRange, "ERROR: m_dwOSImagePhyStartBlock>m_dev_blocks");
    if (m_dwTokensMaxBB >= o - t)
      Raise(kErrParam, kLineTokensMaxRange, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
    if (m_flashapi_p != nullptr) {
      for (uint32_t b = t - m_dwBootCodeMaxBB; b < t; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
      for (uint32_t b = o - m_dwTokensMaxBB; b < o; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
      m_flashapi_p->SectorSelectCommit();
    }
    dbgwrite("BBMgr_PalmMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", static_cast<int>(m_dwBootCodeMaxBB),
              static_cast<int>(m_dwTokensMaxBB), static_cast<int>(t), static_cast<int>(o));
  }

  // A reserve block reads the highest block good on every socket; any other block skips from its partition's
  // first block. A socket that is out may have more bad blocks than its partition absorbs: its blocks beyond
  // the device stay unmapped.
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    if (InReserve(log)) {
      uint32_t r = m_dev_blocks - 1;
      while (r > 0 && BadOnAnySocket(r)) --r;
      if (NumBlocksProgGet() > r)
        Raise(kErrParam, kLineNoTopBlock, "Too many BadBlocks ERROR: Please use another chip to load!");
      for (unsigned d = 0; d < kSockets; ++d) phys[d] = r;
      return 0;
    }
    const uint32_t bound = log < m_dwTokensPhyStartBlock    ? 0
                           : log < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                            : m_dwOSImagePhyStartBlock;
    SkipWalk(log, bound, phys, kLineSkipBeyond, SchemeFile(), true);
    for (unsigned d = 0; d < kSockets; ++d)
      if (phys[d] >= m_dev_blocks) phys[d] = kNoBlock;
    return 0;
  }
  using SkipFamily::BlockNumTranslate;

  uint32_t NumBlocksProgGet() override {
    const int64_t usable = int64_t(m_dev_blocks) - m_blk_bad_max + m_dwBootCodeMaxBB + m_dwTokensMaxBB;
    const int64_t n = usable < 0 ? 0 : usable;
    return m_img_blocks < n ? m_img_blocks : static_cast<uint32_t>(n);
  }

  // Per socket not out already: the whole list, then the boot, tokens and OS partitions against what each can
  // take. True when the host answered stop (the operation ends there).
  bool BadBlocksReadNotify() override {
    if (SkipFamily::BadBlocksReadNotify()) return true;
    if (m_flashapi_p == nullptr) return false;
    const uint16_t active = ActiveDUTMaskGet();
    const uint32_t t = m_dwTokensPhyStartBlock;
    const uint32_t o = m_dwOSImagePhyStartBlock;
    const uint32_t prog = NumBlocksProgGet();
    const uint32_t os_slack = prog >= m_dev_blocks ? 0 : prog > o ? m_dev_blocks - prog : m_dev_blocks - o;
    for (unsigned d = 0; d < kSockets; ++d) {
      if ((active & (1u << d)) == 0) continue;
      char line[128] = "";
      const uint32_t listed = BadBlkListed(d);
      if (listed > m_blk_bad_max) {
        TextAppend(line, sizeof line, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n",
                   static_cast<int>(listed), static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(m_blk_bad_max));
      } else {
        const uint32_t boot = ListedIn(d, 0, t);
        const uint32_t tokens = ListedIn(d, t, o);
        const uint32_t os = BadBlkEntries(d) - boot - tokens;
        if (boot > m_dwBootCodeMaxBB)
          TextAppend(line, sizeof line, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                     static_cast<int>(boot), static_cast<int>(d));
        else if (tokens > m_dwTokensMaxBB)
          TextAppend(line, sizeof line, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                     static_cast<int>(tokens), static_cast<int>(d));
        else if (os > os_slack)
          TextAppend(line, sizeof line, "There are too many bad blocks#%d in OS image partition on DUT%d \n",
                     static_cast<int>(os), static_cast<int>(d));
      }
      if (line[0] != '\0' && FailSocket(d, line)) return true;
    }
    return false;
  }

 private:
  uint32_t Required(const char* name, uint16_t line, const char* missed) const {
    uint32_t value = 0;
    if (!ParamRead(name, &value)) Raise(kErrParam, line, missed);
    return value;
  }

  bool InReserve(uint32_t log) const {
    const uint32_t t = m_dwTokensPhyStartBlock;
    const uint32_t o = m_dwOSImagePhyStartBlock;
    return (log < t && log >= t - m_dwBootCodeMaxBB) || (log < o && log >= o - m_dwTokensMaxBB);
  }

  bool BadOnAnySocket(uint32_t block) const {
    for (unsigned d = 0; d < kSockets; ++d)
      if (Listed(d, block)) return true;
    return false;
  }

  uint32_t m_dwBootCodeMaxBB = 0;
  uint32_t m_dwTokensMaxBB = 0;
  uint32_t m_dwTokensPhyStartBlock = 0;
  uint32_t m_dwOSImagePhyStartBlock = 0;
};

BB_SCHEME_REGISTER(BBMgr_PalmMP)
