// A recognisable host image for demonstrations and tests: every page names its logical block, page and seed.
#pragma once
#include <cstdint>
#include <string>

namespace sim {

struct MakeImageSpec {
  std::string file;
  uint32_t blocks = 0;  // logical blocks, 1..16384
  uint32_t seed = 1;
};

// FILE:BLOCKS[:SEED]; the numbers are taken from the end, so FILE may hold colons.
bool ParseMakeImageSpec(const std::string& text, MakeImageSpec* spec, std::string* error);

// Page page of logical block block (2112 bytes): the main area is 64 text lines of 32 bytes,
// "blk 3 page 17 line 5 seed 1" padded with '.' and ended by '\n'; the spare area is 0xFF except bytes 2..7:
// the block (32 bits, most significant byte first), the page and the seed's low byte. Bytes 0 and 1 of the spare
// area, where bad-block marks sit, stay 0xFF.
void MakeImagePage(uint32_t block, uint32_t page, uint32_t seed, uint8_t* out);

bool WriteImage(const MakeImageSpec& spec, std::string* error);

}  // namespace sim
