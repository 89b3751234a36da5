// Where the image's logical blocks went: for each, the device blocks on each socket whose 64 pages (main and
// spare area) equal it, found from the chips' contents.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/ImageView.h"
#include "sim/Programmer.h"

namespace sim {

struct ImagePlacement {
  uint32_t blocks = 0;      // logical blocks of the image (a part block is padded with 0xFF)
  std::vector<bool> blank;  // the logical block is all 0xFF: it cannot be told from an erased block
  std::array<bool, Programmer::kSockets> chip{};  // by socket 1..4 at index socket - 1
  // By socket (index socket - 1) and logical block: the matching device blocks, ascending.
  std::array<std::vector<std::vector<uint32_t>>, Programmer::kSockets> found;
};

ImagePlacement FindImagePlacement(const Programmer& programmer, const ImageView& image);

// A table, one line per logical block: "-" nothing holds it, "blank" the block is all 0xFF.
std::string PlacementTable(const ImagePlacement& placement);
// "where":[{"block":0,"blank":false,"sockets":[[0],[0],[1],null]},...] (null: no chip in the socket).
std::string PlacementJson(const ImagePlacement& placement);

}  // namespace sim
