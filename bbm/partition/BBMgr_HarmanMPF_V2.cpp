// Scheme "Harman Multiple Partition V2 style": the Harman layout; from partition 5 on, each used partition of the
// first unbroken run names its valid page count, and the pages of its last data block beyond that count get no
// data while programming and verifying (reads still cover them).
#include "bbm/partition/QmpFamily.h"

class BBMgr_HarmanMPF_V2 : public SchemeOf<BBMgr_HarmanMPF_V2, PartitionCore> {
 public:
  static constexpr SchemeIdentity kIdentity{221, "Harman Multiple Partition V2 style",
                                            "bbm/partition/BBMgr_HarmanMPF_V2.cpp"};
  static constexpr PartitionLayout kLayout = qmp_family::HarmanLayout(kIdentity);
  static constexpr uint16_t kLineValidPages = 47;
  static constexpr uint32_t kFirstCounted = 4;  // partition index of "QMP Partition 5"
  using SchemeOf::SchemeOf;

  uint32_t UsedParts() const { return m_used_parts; }

  // Page t = count - (Length - 1) x pages of a counted partition's last data block is the last one with data.
  int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override {
    mode = DATA_MODE_SHARED;
    for (uint32_t i = kFirstCounted; i < m_used_parts; ++i) {
      const uint32_t length = m_parts.m_part_length[i];
      if (length == 0 || blk != static_cast<uint32_t>(m_parts.m_part_start[i]) + length - 1) continue;
      const uint32_t t = m_valid_pages[i] - (length - 1) * m_pages_per_blk;
      if (page > t && page < m_pages_per_blk) {
        for (unsigned d = 0; d < kSockets; ++d) data[d] = nullptr;
        return 0;
      }
    }
    return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  }

 protected:
  // The run of used partitions from partition 1, then the counts of partitions 5 .. that run's end.
  void PartitionSetRead() override {
    m_used_parts = 0;
    while (m_used_parts < m_parts.Count() && m_parts.Used(m_used_parts)) ++m_used_parts;
    for (uint32_t i = 0; i < QmpPartitionSet::kMaxPartitions; ++i) m_valid_pages[i] = 0;
    for (uint32_t i = kFirstCounted; i < m_used_parts; ++i)
      m_valid_pages[i] = PartitionParam(m_layout->naming, i, " validpagecnt", kLineValidPages);
  }

 private:
  uint32_t m_used_parts = 0;
  uint32_t m_valid_pages[QmpPartitionSet::kMaxPartitions] = {};
};

BB_SCHEME_REGISTER(BBMgr_HarmanMPF_V2)
