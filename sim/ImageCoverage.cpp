#include "sim/ImageCoverage.h"

namespace sim {

std::string UnprogrammedImage::RangesText() const {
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

UnprogrammedImage FindUnprogrammed(const ImageView& image, const SimHost& host, const std::vector<bool>& reach) {
  UnprogrammedImage out;
  out.image_blocks = image.Blocks();
  for (uint32_t b = 0; b < out.image_blocks; ++b) {
    const bool reached = b < reach.size() && reach[b];
    if (reached || !host.IsSelected(kSelectProgram, b)) continue;
    const bool blank = image.BlockBlank(b);
    host.ReleaseImage(b * ImageView::kBlockBytes, ImageView::kBlockBytes);  // a mapped file stays out of memory
    if (blank) continue;
    ++out.blocks;
    if (!out.ranges.empty() && out.ranges.back().last + 1 == b) {
      out.ranges.back().last = b;
    } else {
      out.ranges.push_back(BlockRange{b, b});
    }
  }
  return out;
}

}  // namespace sim
