// The FlashFX Pro 3.0 layouts whose reserve map is filled by the pair walk (schemes 142 and 141): the layout of
// BBMgrDatalight_v3 with its own map generation.
//
// The walk, per socket, from the device top down:
//   - BBM pair: upper = top, lower = top - 1; the list from its highest block down: a bad upper block is marked
//     bad and the pair moves down one, a bad lower block is marked bad with the good upper block above it (given
//     up) and the pair moves down two; the first other block ends the walk. The pair is marked 0x7FFFFFFF.
//   - Replacements, the list in ascending order up to the reserve's first block: user block j takes the j-th free
//     block below the pair, passing (and marking bad) the listed blocks it meets; blocks below user_start take
//     none and are not counted. Bad reserved blocks below the last replacement are not met and stay free.
// Both stop at the reserve's first block: a pair below it, or a user block whose candidate falls below it, leaves
// the socket without a map (reported); the reserve's first block itself, when bad, simply takes no replacement.
#pragma once
#include <cstdint>

#include "bbm/filesystem/BBMgr_Datalight_v3.h"

namespace ffx {

struct PairWalkLayout {
  uint32_t dev_blocks;
  uint32_t reserve;     // the top `reserve` blocks
  uint32_t entries;     // map entries (FfxReserveMap::Entries)
  uint32_t user_start;  // first block that takes a replacement
  bool relative;        // a replacement entry is b - user_start with its odd-parity bit 31, else 0x80000000 | b
};

struct PairWalk {
  uint32_t lower = BadBlockMgr::kNoBlock;  // lower BBM block; kNoBlock: no pair inside the reserve
  bool exhausted = false;                  // a user block found no free reserved block
};

// Fills map[0 .. entries) and the replacement words (info) of socket s's readable list entries (kNoBlock where
// none).
PairWalk WalkReserve(const PairWalkLayout& layout, BadBlockMgr& mgr, unsigned s, uint32_t* map);

}  // namespace ffx

class FfxPairWalkLayout : public BBMgrDatalight_v3 {
 public:
  static constexpr uint16_t kLineWalkMap = 64;
  static constexpr uint16_t kLineWalkCopyIndex = 71;

  static constexpr FsLayout kLayout = BBMgrDatalight_v3::kLayout.CopyIndexAt(kLineWalkCopyIndex);

  template <class... Args>
  explicit FfxPairWalkLayout(Args... args) : BBMgrDatalight_v3(args...) {}

  // Every socket's map by the walk, its replacements and page copies; true when a report was answered with stop.
  bool BMPBufferGenerate() override;

 protected:
  // The header fields and the first block that takes a replacement.
  virtual FfxBbmFields WalkFields() const { return Fields(); }
  virtual uint32_t UserStart() const { return 0; }
  virtual bool RelativeEntries() const { return false; }

  uint8_t m_walk_left_out = 0;  // sockets the layout has reported already: no map, no page
};
