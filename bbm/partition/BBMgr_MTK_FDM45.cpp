// Scheme "MTK NAND FDM 4.5": the MTK file-translation layout with MRFlag, Max blocks, "Version" (2: the version 2
// spare codes) and "Feature set". With bit 0 of the feature set clear (the FOTA layout) the first block of
// partition 2 carries the FOTA header, the super block table and the FOTA partition table in pages 0..2, and the
// code partitions from the first one with a Max blocks budget on are placed at those budgets' distances.
#include <cinttypes>
#include <cstdint>

#include "bbm/partition/MtkFileTrans.h"
#include "codec/ByteOrder.h"
#include "platform/Kernel.h"

class BBMgr_MTK_FDM45 : public SchemeOf<BBMgr_MTK_FDM45, MtkFileTrans> {
 public:
  static constexpr SchemeIdentity kIdentity{157, "MTK NAND FDM 4.5", "bbm/partition/BBMgr_MTK_FDM45.cpp"};
  static constexpr MtkLayout kLayout = MtkLayout::Fdm45();
  static constexpr uint16_t kLineMaxBlocks = 231;
  static constexpr uint16_t kLineChain = 239;
  static constexpr uint16_t kLineBehind = 247;

  template <class... Args>
  explicit BBMgr_MTK_FDM45(Args... args) : SchemeOf(args...) {
    dbgwrite("BBMgr_MTK_FDM45: ctor\n");
  }

  bool Fota() const { return (m_features & 1u) == 0; }

 protected:
  enum FotaPage : uint32_t { kFotaPage = kOwnPage };  // arg: the page (0..2)

  // The FOTA placement: partitions y .. x - 1 from their budgets, each a used partition of one block or more
  // above the one before; the code partitions from x on would get no place and are refused.
  void CheckLayout() override {
    m_x = m_y = 2;
    if (!Fota()) return;
    for (uint32_t i = 0; i < m_code_parts; ++i) {
      const Partition& p = m_part[i];
      if (p.Used() && p.max_blocks != 0 && p.max_blocks < p.size)
        RaiseF(kErrParam, kLineMaxBlocks,
               "MTK Partition %" PRIu32 ": Max blocks %" PRIu32 " is below its Size %" PRIu32, i + 1, p.max_blocks,
               p.size);
    }
    const uint32_t code = m_code_parts > 2 ? m_code_parts : 2;
    while (m_x < code && m_part[m_x].code_flag == 1) ++m_x;
    while (m_y < m_x && m_part[m_y].max_blocks == 0) ++m_y;
    if (m_y == m_x) return;
    for (uint32_t u = m_y - 1; u < m_x; ++u) {
      const Partition& p = m_part[u];
      const bool above = u == m_y - 1 || p.start >= m_part[u - 1].End();
      if (!p.Used() || p.size == 0 || !above)
        RaiseF(kErrParam, kLineChain,
               "MTK Partition %" PRIu32
               " must be a used partition of one block or more above the one before it "
               "for the FOTA placement",
               u + 1);
    }
    for (uint32_t i = 0; i < m_code_parts; ++i) {
      const Partition& p = m_part[i];
      if (!p.Used() || p.size == 0) continue;
      if (i >= m_x || (i < m_y && p.End() > m_part[m_y].start))
        RaiseF(kErrParam, kLineBehind,
               "MTK Partition %" PRIu32 " (CodeFlag %" PRIu32 ") lies outside the FOTA placement of partitions %" PRIu32
               "..%" PRIu32 ": its blocks would get no place",
               i + 1, p.code_flag, m_y + 1, m_x);
    }
  }

  bool MapCodeArea(unsigned d) override {
    if (!Fota() || m_y == m_x) return MtkFileTrans::MapCodeArea(d);
    uint32_t* map = m_block_map[d];
    if (SkipMapCode(d, m_part[m_y].start, m_FS_Start)) return true;
    for (uint32_t u = m_y; u < m_x; ++u) {
      if (GivenUp(d)) return false;
      const Partition& prev = m_part[u - 1];
      const Partition& part = m_part[u];
      const uint32_t first = MapAt(d, prev.start), last = MapAt(d, prev.End() - 1);
      const uint64_t base = prev.max_blocks != 0 ? uint64_t(first) + prev.max_blocks : uint64_t(last) + 1;
      if (first == BlockMap::kUnmapped || last == BlockMap::kUnmapped || last >= base)
        return FailPlacement(
            d, "Partition %d ends on block %d, at or beyond the start of partition %d (block %d), on DUT%d \n",
            static_cast<int>(u), static_cast<int>(last), static_cast<int>(u + 1), static_cast<int>(base), SocketOf(d));
      // Blocks between the skip-mapped partitions and the first placed one: no data where they would meet it.
      if (u == m_y)
        for (uint32_t l = 0; l < part.start; ++l) {
          if (map[l] < base) continue;
          if (InCodePartition(l))
            return FailPlacement(
                d, "Partition %d ends on block %d, at or beyond the start of partition %d (block %d), on DUT%d \n",
                static_cast<int>(u), static_cast<int>(map[l]), static_cast<int>(u + 1), static_cast<int>(base),
                SocketOf(d));
          map[l] = BlockMap::kUnmapped;
        }
      uint64_t p = base;
      for (uint32_t k = 0; k < part.size; ++k, ++p) {
        if (p < m_FS_Start) p = SkipFrom(d, static_cast<uint32_t>(p), static_cast<uint32_t>(p));
        if (p >= m_FS_Start)
          return FailPlacement(d, "Not enough good blocks in the code area: block %d lands on block %d, on DUT%d \n",
                               static_cast<int>(part.start + k), static_cast<int>(p), SocketOf(d));
        map[part.start + k] = static_cast<uint32_t>(p);
      }
    }
    return false;
  }

  uint32_t CodePageKind(uint32_t blk, uint32_t page, uint32_t* u) const override {
    if (!Fota()) return MtkFileTrans::CodePageKind(blk, page, u);
    if (m_code_parts > 1 && blk == m_part[1].start && page < kFotaPages) {
      *u = page;
      return kFotaPage;
    }
    return CodeMapKind(blk, page, u);
  }

  void PatchPage(uint32_t kind, uint32_t arg, unsigned d, uint32_t blk, uint32_t page, uint8_t* buf) override {
    if (kind == kFotaPage)
      PatchFotaPage(d, arg, buf);
    else
      MtkFileTrans::PatchPage(kind, arg, d, blk, page, buf);
  }

  // Bytes 4..7 C - 2; the slots hold partitions 3..16 (mtk_page::PutSuperSlot).
  void WriteSuperBlock(unsigned d, uint8_t* buf) const override {
    bytes::StoreLE32(buf + 4, m_Codepart_num - 2);
    for (uint32_t u = 2; u < kParts; ++u) {
      const Partition& p = m_part[u];
      const bool used = u < m_Codepart_num && p.Used();
      mtk_page::PutSuperSlot(buf, u - 2, used ? MapAt(d, p.start) : 0, used ? MapAt(d, p.End() - 1) : 0,
                             used ? p.max_blocks : 0);
    }
    mtk_page::PutSuperSpare(buf);
    mtk_page::PutSuperSum(buf);
  }
  void WriteFotaList(unsigned d, uint8_t* buf) const override { WritePartitionTable(d, buf, 2, m_Codepart_num - 2, 4); }

 private:
  uint32_t m_x = 2;  // the first partition from index 2 on that is not a CodeFlag 1 code partition
  uint32_t m_y = 2;  // the first partition from index 2 below x with a Max blocks budget; x when none
};

BB_SCHEME_REGISTER(BBMgr_MTK_FDM45)
