#include "sim/ImageCoverage.h"

namespace sim {
namespace {

void AddBlock(std::vector<BlockRange>& ranges, uint32_t b) {
  if (!ranges.empty() && ranges.back().last + 1 == b) {
    ranges.back().last = b;
  } else {
    ranges.push_back(BlockRange{b, b});
  }
}

}  // namespace

std::string BlockRangesText(const std::vector<BlockRange>& ranges) {
  constexpr size_t kShown = 4;
  std::string out;
  for (size_t i = 0; i < ranges.size() && i < kShown; ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(ranges[i].first);
    if (ranges[i].last != ranges[i].first) out += ".." + std::to_string(ranges[i].last);
  }
  if (ranges.size() > kShown) out += " and " + std::to_string(ranges.size() - kShown) + " more ranges";
  return out;
}

UnprogrammedImage FindUnprogrammed(const ImageView& image, const SimHost& host, const std::vector<bool>& reach,
                                   const std::vector<bool>& granted) {
  UnprogrammedImage out;
  out.image_blocks = image.Blocks();
  for (uint32_t b = 0; b < out.image_blocks; ++b) {
    const bool reached = b < reach.size() && reach[b];
    const bool missed = !reached && host.IsSelected(kSelectProgram, b);
    // The host's own choice, taken out by the module before any program asked for it (a block it programs
    // ahead of the walk was granted first).
    const bool left_out = !missed && host.HostSelected(kSelectProgram, b) && !(b < granted.size() && granted[b]);
    if (!missed && !left_out) continue;
    const bool blank = image.BlockBlank(b);
    host.ReleaseImage(b * ImageView::kBlockBytes, ImageView::kBlockBytes);  // a mapped file stays out of memory
    if (blank) continue;
    if (missed) {
      ++out.blocks;
      AddBlock(out.ranges, b);
    } else {
      ++out.left_out_blocks;
      AddBlock(out.left_out, b);
    }
  }
  return out;
}

}  // namespace sim
