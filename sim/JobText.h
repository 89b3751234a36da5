// Text helpers of the job runner: splitting, 32-bit numbers, the event log as the host shows it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The pieces between the separators (an empty text is one empty piece).
std::vector<std::string> SplitText(const std::string& text, char sep);
// Decimal or 0x hexadecimal, 32 bits, nothing else around it.
bool ParseU32(const std::string& text, uint32_t* value);

// The event log as the host shows it: each entry's lines, each line after indent; an entry's own closing line
// feed ends its last line and adds no blank line.
std::string EventLogText(const std::vector<std::string>& entries, const std::string& indent);

// A step of the SplitMix64 generator: repeatable pseudo-random values from a seed.
inline uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace sim
