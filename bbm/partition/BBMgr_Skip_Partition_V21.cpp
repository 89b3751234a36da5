// Scheme "Skip with Partition V21 style" (215): up to 28 partitions in pages; every block outside them and every
// reserve block is deselected; the QMP mark table on 64 entries. Inside a special block range (509..3708 unless
// set) that lies whole in a partition, logical blocks go in pairs onto two adjacent good blocks: a pair of device
// blocks holding a bad block is skipped whole. A pair costs two blocks per bad block, so a socket whose last
// data block of such a partition lands past the partition's End is failed even when the count of its bad blocks
// passed the budget.
#include "bbm/partition/SmpPartitions.h"

class BBMgr_SkipMPF_V21 : public SchemeOf<BBMgr_SkipMPF_V21, SmpPartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{215, "Skip with Partition V21 style",
                                            "bbm/partition/BBMgr_Skip_Partition_V21.cpp", "BBMgr_SkipMPF_V21"};
  static constexpr SmpLines kLines{281, 287, 310, 617, 618, 282};
  static constexpr uint16_t kLineDataWidth = 457;
  static constexpr uint16_t kLineMarkTable = 443;
  static constexpr uint16_t kLineOddRange = 268;
  static constexpr SmpLayout kLayout = SmpLayout::Of(kIdentity, 28, kLines)
                                           .WithMarks(partition_marks::QmpMarks(64).Lines(kLineDataWidth, 0,
                                                                                          kLineMarkTable));
  static constexpr BadBlockMgr::ParamRecord kRangeStart{"SWP: Special Range Start Block", kParamOptional, 0,
                                                        kRangeUnchecked, 0, nullptr, 509};
  static constexpr BadBlockMgr::ParamRecord kRangeEnd{"SWP: Special Range End Block", kParamOptional, 0,
                                                      kRangeUnchecked, 0, nullptr, 3708};
  using SchemeOf::SchemeOf;

  uint32_t SpecialStart() const { return m_special_start; }
  uint32_t SpecialEnd() const { return m_special_end; }

 protected:
  void BeforePartitionSet() override {
    m_special_start = ParamValue(kRangeStart);
    m_special_end = ParamValue(kRangeEnd);
    if (((m_special_end - m_special_start + 1) & 1u) != 0)
      Raise(kErrParam, kLineOddRange, "The special Range must have even number of blocks!");
  }

  // The reserves, then the blocks before the first partition, between partitions and after the last one.
  // Partitions out of order are refused: the walk would deselect a later partition's data.
  void SelectBlocks() override {
    RefuseWrappedGaps(Smp().naming);
    DeselectReserves(0);
    uint32_t j = 0;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) {
      if (j >= m_parts.Count() || int64_t(b) < m_parts.m_part_start[j]) {
        m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
      } else {
        if (m_parts.m_part_end[j] >= m_dev_blocks) break;
        b = m_parts.m_part_end[j];
        ++j;
      }
    }
  }

  // A pairing partition's last data block past its End fails the socket (once: a socket over the counted
  // budget was reported already). True when the host answered 0.
  bool CheckPartitionOnSocket(unsigned dut, uint32_t i) override {
    const uint32_t length = m_parts.m_part_length[i];
    if (!Pairs(i) || length == 0 || m_part_bad_cnt[dut][i] > m_parts.m_part_span[i] - length) return false;
    const uint32_t start = static_cast<uint32_t>(m_parts.m_part_start[i]);
    const uint64_t last = uint64_t(start) + length - 1;
    uint64_t at = 0;
    WalkPairs(dut, i, last, [&](uint64_t log, uint64_t phys) {
      if (log == last) at = phys;
    });
    if (at <= m_parts.m_part_end[i]) return false;
    char msg[64] = "";
    TextAppend(msg, sizeof msg, "Not enough blocks in partition %d on DUT%d \n", static_cast<int>(i),
               static_cast<int>(SocketNumChange(dut + 1)));
    m_flashapi_p->EvtLogPost(msg);  // posted even for a socket failed in an earlier partition
    return FailSocket(dut, nullptr);
  }

  // A pairing partition: Start .. End with the pairs; nothing beyond the device is mapped.
  bool MapRangeItself(unsigned dut, uint32_t i) override {
    if (!Pairs(i)) return false;
    uint32_t* map = m_block_map[dut];
    WalkPairs(dut, i, m_parts.m_part_end[i], [&](uint64_t log, uint64_t phys) {
      if (log < m_dev_blocks) map[log] = phys < m_dev_blocks ? static_cast<uint32_t>(phys) : BlockMap::kUnmapped;
    });
    return true;
  }

 private:
  // The partition holds the whole special range.
  bool Pairs(uint32_t i) const {
    return m_special_start >= uint32_t(m_parts.m_part_start[i]) && m_special_end <= m_parts.m_part_end[i];
  }

  // Logical Start .. last (a pair may reach one further) of partition i onto the socket's good blocks from Start:
  // single steps over runs of bad blocks outside the special range, inside it pairs P, P + 1 without a bad block.
  template <class Store>
  void WalkPairs(unsigned dut, uint32_t i, uint64_t last, Store store) const {
    const auto bad = [&](uint64_t b) { return BadOnSocket(dut, b); };
    uint64_t p = static_cast<uint32_t>(m_parts.m_part_start[i]);
    for (uint64_t log = p; log <= last;) {
      if (log >= m_special_start && log <= m_special_end) {
        while (bad(p) || bad(p + 1)) p += 2;
        store(log, p);
        store(log + 1, p + 1);
        log += 2;
        p += 2;
      } else {
        while (bad(p)) ++p;
        store(log, p);
        ++log;
        ++p;
      }
    }
  }

  uint32_t m_special_start = 509;
  uint32_t m_special_end = 3708;
};

BB_SCHEME_REGISTER(BBMgr_SkipMPF_V21)
