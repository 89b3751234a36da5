// Image data that no socket received: the blocks of the host's image that the host selected for program, that
// hold any byte other than 0xFF, and that no program's walk reached (the walk asks the host's selection of every
// block it passes). All-0xFF blocks a scheme leaves out are erased cells anyway and do not count.
// Apart from them, the blocks with data that the host selected itself and that the scheme took out of the
// selection before any program came there: left out on every socket by the layout, which is no failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/ImageView.h"
#include "sim/JobRunner.h"

namespace sim {

// "16064..16383", "5..7, 10..11", "9"; after four ranges "and N more ranges".
std::string BlockRangesText(const std::vector<BlockRange>& ranges);

struct UnprogrammedImage {
  uint32_t image_blocks = 0;
  uint32_t blocks = 0;              // not programmed
  std::vector<BlockRange> ranges;   // ascending
  std::string RangesText() const { return BlockRangesText(ranges); }
  uint32_t left_out_blocks = 0;     // left out by the scheme
  std::vector<BlockRange> left_out;  // ascending
};

// reach: by logical block, whether a program's walk reached it; granted: whether the host answered selected
// when a program asked.
UnprogrammedImage FindUnprogrammed(const ImageView& image, const SimHost& host, const std::vector<bool>& reach,
                                   const std::vector<bool>& granted);

}  // namespace sim
