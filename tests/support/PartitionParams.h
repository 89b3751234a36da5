// The user parameters of a 16-partition set: "<prefix>N Start", "<prefix>N End", "<prefix>N Length" for N = 1..16,
// the given partitions first, the rest unused (Start and End -1, Length 0).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "UserParams.h"

namespace kit {

struct Part {
  int32_t start;
  uint32_t end, length;
};
constexpr uint32_t kPartitions = 16;
constexpr Part kUnusedPart{-1, 0xFFFFFFFFu, 0};

inline Params PartitionParams(const std::vector<Part>& parts, const std::string& prefix = "QMP Partition ") {
  Params out;
  for (uint32_t i = 0; i < kPartitions; ++i) {
    const Part p = i < parts.size() ? parts[i] : kUnusedPart;
    const std::string n = prefix + std::to_string(i + 1);
    out.emplace_back(n + " Start", static_cast<uint32_t>(p.start));
    out.emplace_back(n + " End", p.end);
    out.emplace_back(n + " Length", p.length);
  }
  return out;
}

// The multi-partition schemes: the file their partition errors carry (the Generic scheme's for the two that only
// renumber or add to it) and the prefix of their partition parameters.
struct PartitionScheme {
  uint32_t scheme;
  std::string file;
  std::string prefix;
};
inline const std::vector<PartitionScheme>& PartitionSchemes() {
  static const std::vector<PartitionScheme> schemes = {
      {26, "BBMgr_QualcommMPF", "QMP Partition "},  {105, "BBMgr_Marvell", "QMP Partition "},
      {136, "BBMgr_InfinionMPF", "IMP Partition "}, {153, "BBMgr_SkipMPF_MLC", "QMP Partition "},
      {116, "BBMgr_GenericMPF", "QMP Partition "},  {114, "BBMgr_GenericMPF", "QMP Partition "},
      {129, "BBMgr_GenericMPF", "QMP Partition "}};
  return schemes;
}
inline const PartitionScheme& PartitionSchemeOf(uint32_t scheme) {
  for (const PartitionScheme& s : PartitionSchemes())
    if (s.scheme == scheme) return s;
  static const PartitionScheme none{0, "", "QMP Partition "};
  return none;
}

}  // namespace kit
