#include "sim/ImageMaker.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/ByteOrder.h"
#include "sim/JobText.h"
#include "sim/hw/ChipStore.h"

namespace sim {
namespace {

constexpr uint32_t kLineBytes = 32;

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

}  // namespace

bool ParseMakeImageSpec(const std::string& text, MakeImageSpec* spec, std::string* error) {
  *spec = MakeImageSpec();
  const std::string usage = "--make-image needs FILE:BLOCKS[:SEED] with BLOCKS 1..16384: '" + text + "'";
  std::vector<std::string> parts = SplitText(text, ':');
  uint32_t last = 0, before = 0;
  if (parts.size() >= 3 && ParseU32(parts[parts.size() - 1], &last) && ParseU32(parts[parts.size() - 2], &before)) {
    spec->seed = last;
    spec->blocks = before;
    parts.resize(parts.size() - 2);
  } else if (parts.size() >= 2 && ParseU32(parts.back(), &last)) {
    spec->blocks = last;
    parts.pop_back();
  } else {
    return Fail(error, usage);
  }
  for (size_t i = 0; i < parts.size(); ++i) spec->file += (i != 0 ? ":" : "") + parts[i];
  if (spec->file.empty() || spec->blocks == 0 || spec->blocks > NandGeometry::kBlocks) return Fail(error, usage);
  return true;
}

void MakeImagePage(uint32_t block, uint32_t page, uint32_t seed, uint8_t* out) {
  for (uint32_t line = 0; line < NandGeometry::kMainBytes / kLineBytes; ++line) {
    char text[kLineBytes + 1];
    std::memset(text, '.', kLineBytes);
    const int n = std::snprintf(text, sizeof text, "blk %u page %u line %u seed %u", static_cast<unsigned>(block),
                                static_cast<unsigned>(page), static_cast<unsigned>(line), static_cast<unsigned>(seed));
    if (n >= 0 && static_cast<uint32_t>(n) < kLineBytes) text[n] = '.';  // snprintf's terminator
    text[kLineBytes - 1] = '\n';
    std::memcpy(out + line * kLineBytes, text, kLineBytes);
  }
  uint8_t* spare = out + NandGeometry::kMainBytes;
  std::memset(spare, 0xFF, NandGeometry::kSpareBytes);
  bytes::StoreBE32(spare + 2, block);
  spare[6] = static_cast<uint8_t>(page);
  spare[7] = static_cast<uint8_t>(seed);
}

bool WriteImage(const MakeImageSpec& spec, std::string* error) {
  std::FILE* f = std::fopen(spec.file.c_str(), "wb");
  if (f == nullptr) return Fail(error, "cannot write '" + spec.file + "'");
  bool ok = true;
  uint8_t page[NandGeometry::kPageBytes];
  for (uint32_t b = 0; b < spec.blocks && ok; ++b) {
    for (uint32_t p = 0; p < NandGeometry::kPagesPerBlock && ok; ++p) {
      MakeImagePage(b, p, spec.seed, page);
      ok = std::fwrite(page, 1, sizeof page, f) == sizeof page;
    }
  }
  if (std::fclose(f) != 0 || !ok) return Fail(error, "cannot write '" + spec.file + "'");
  return true;
}

}  // namespace sim
