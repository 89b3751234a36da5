#include "sim/ImagePlacement.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "sim/JobRunner.h"
#include "sim/JsonText.h"

namespace sim {
namespace {

constexpr uint32_t kPages = NandGeometry::kPagesPerBlock;
constexpr uint32_t kPageBytes = NandGeometry::kPageBytes;
constexpr size_t kBlockBytes = size_t(kPages) * kPageBytes;

uint64_t PageHash(const uint8_t* bytes) {  // FNV-1a
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint32_t i = 0; i < kPageBytes; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

bool BlockHolds(const NandChip& chip, uint32_t device_block, const uint8_t* logical) {
  uint8_t page[kPageBytes];
  for (uint32_t p = 0; p < kPages; ++p) {
    chip.ReadPage(device_block, p, page);
    if (std::memcmp(page, logical + size_t(p) * kPageBytes, kPageBytes) != 0) return false;
  }
  return true;
}

// The chip's blocks with any page programmed, by the hash of their page 0.
std::unordered_multimap<uint64_t, uint32_t> WrittenBlocks(const NandChip& chip) {
  std::unordered_multimap<uint64_t, uint32_t> index;
  uint8_t page[kPageBytes];
  for (uint32_t d = 0; d < NandGeometry::kBlocks; ++d) {
    bool written = false;
    for (uint32_t p = 0; p < kPages && !written; ++p) written = !chip.IsErased(d, p);
    if (!written) continue;
    chip.ReadPage(d, 0, page);
    index.emplace(PageHash(page), d);
  }
  return index;
}

}  // namespace

ImagePlacement FindImagePlacement(const Programmer& programmer, const ImageView& image) {
  ImagePlacement placement;
  placement.blocks = image.Blocks();
  placement.blank.resize(placement.blocks);
  for (uint32_t b = 0; b < placement.blocks; ++b) placement.blank[b] = image.BlockBlank(b);
  for (unsigned socket = 1; socket <= Programmer::kSockets; ++socket) {
    const NandChip* chip = programmer.SocketChip(socket);
    std::vector<std::vector<uint32_t>>& found = placement.found[socket - 1];
    found.assign(placement.blocks, {});
    placement.chip[socket - 1] = chip != nullptr;
    if (chip == nullptr) continue;
    const std::unordered_multimap<uint64_t, uint32_t> written = WrittenBlocks(*chip);
    std::vector<uint8_t> logical(kBlockBytes);
    for (uint32_t b = 0; b < placement.blocks; ++b) {
      if (placement.blank[b]) continue;
      image.Block(b, logical.data());
      const auto range = written.equal_range(PageHash(logical.data()));
      for (auto it = range.first; it != range.second; ++it)
        if (BlockHolds(*chip, it->second, logical.data())) found[b].push_back(it->second);
      std::sort(found[b].begin(), found[b].end());
    }
  }
  return placement;
}

std::string PlacementTable(const ImagePlacement& placement) {
  std::string out = "where the image went (logical block -> device block on each socket, found by content):\n";
  out += "  logical";
  for (unsigned socket = 1; socket <= Programmer::kSockets; ++socket) {
    char head[24];
    std::snprintf(head, sizeof head, "  socket %u", socket);
    out += head;
  }
  out += '\n';
  for (uint32_t b = 0; b < placement.blocks; ++b) {
    char cell[64];
    std::snprintf(cell, sizeof cell, "  %7u", static_cast<unsigned>(b));
    out += cell;
    for (unsigned s = 0; s < Programmer::kSockets; ++s) {
      std::string text;
      if (!placement.chip[s]) {
        text = "no chip";
      } else if (placement.blank[b]) {
        text = "blank";
      } else if (placement.found[s][b].empty()) {
        text = "-";
      } else {
        for (size_t i = 0; i < placement.found[s][b].size(); ++i)
          text += (i != 0 ? "," : "") + std::to_string(placement.found[s][b][i]);
      }
      std::snprintf(cell, sizeof cell, "  %8s", text.c_str());
      out += cell;
    }
    out += '\n';
  }
  return out;
}

std::string PlacementJson(const ImagePlacement& placement) {
  std::string out;
  JsonKey(out, "where");
  out += '[';
  for (uint32_t b = 0; b < placement.blocks; ++b) {
    if (b != 0) out += ',';
    out += '{';
    JsonField(out, "block", b);
    out += ',';
    JsonKey(out, "blank");
    JsonBool(out, placement.blank[b]);
    out += ",\"sockets\":[";
    for (unsigned s = 0; s < Programmer::kSockets; ++s) {
      if (s != 0) out += ',';
      if (!placement.chip[s]) {
        out += "null";
        continue;
      }
      out += '[';
      for (size_t i = 0; i < placement.found[s][b].size(); ++i) {
        if (i != 0) out += ',';
        JsonU(out, placement.found[s][b][i]);
      }
      out += ']';
    }
    out += "]}";
  }
  out += ']';
  return out;
}

}  // namespace sim
