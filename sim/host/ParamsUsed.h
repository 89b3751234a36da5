// The user parameters the module asked the host for, each once in the order of its first request, with the
// host's answer and, for a parameter not given, the value the module posted that it took instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/SimHost.h"

namespace sim {

struct ParamUse {
  std::string name;
  bool text = false;   // asked through ParamTextGet
  bool given = false;  // the host had a value
  uint32_t value = 0;  // a number's value when given
  std::string text_value;
  uint64_t requests = 0;
  // Not given: the value the module then took, as it posted it ("320"), and where it says so ("debug channel:
  // m_BlkBadMax = #320"); empty where the module posts none.
  std::string taken;
  std::string taken_line;
};

// From the host's records (ParamGet and ParamTextGet, in order) and the event log and debug lines of the job.
std::vector<ParamUse> ParamsUsed(const std::vector<HostEvent>& events, const std::vector<std::string>& event_log,
                                 const std::vector<std::string>& debug_lines);

// "parameters used (N):" and one line per parameter: `  "NAME" = VALUE`, `  "NAME" not given`.
std::string ParamsUsedText(const std::vector<ParamUse>& params);
// "params_used":[{"name","kind","value","requests"[,"taken","taken_where"]}, ...]; value null when not given.
std::string ParamsUsedJsonField(const std::vector<ParamUse>& params);

}  // namespace sim
