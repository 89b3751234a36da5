// The host's user parameters as the tests give them: name and value, in the order the host lists them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kit {

using Params = std::vector<std::pair<std::string, uint32_t>>;

// params without the parameter name (every entry of that name).
inline Params Without(Params params, const std::string& name) {
  params.erase(std::remove_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; }),
               params.end());
  return params;
}

// params with the parameter name set to value where it is listed; a parameter not listed stays out.
inline Params With(Params params, const std::string& name, uint32_t value) {
  for (auto& p : params)
    if (p.first == name) p.second = value;
  return params;
}

}  // namespace kit
