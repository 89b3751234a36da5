// Image data that no socket received: the blocks of the host's image that the host selected for program, that
// hold any byte other than 0xFF, and that no program's walk reached (the walk asks the host's selection of every
// block it passes). All-0xFF blocks a scheme leaves out are erased cells anyway and do not count.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/ImageView.h"
#include "sim/JobRunner.h"

namespace sim {

struct UnprogrammedImage {
  uint32_t image_blocks = 0;
  uint32_t blocks = 0;              // not programmed
  std::vector<BlockRange> ranges;   // ascending
  std::string RangesText() const;   // "16064..16383", "5..7, 10..11", "9"
};

// reach: by logical block, whether a program's walk reached it.
UnprogrammedImage FindUnprogrammed(const ImageView& image, const SimHost& host, const std::vector<bool>& reach);

}  // namespace sim
