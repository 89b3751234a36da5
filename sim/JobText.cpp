#include "sim/JobText.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace sim {

std::vector<std::string> SplitText(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool ParseU32(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  const char* s = text.c_str();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    s += 2;
  }
  const unsigned char c = static_cast<unsigned char>(*s);
  if (base == 10 ? !std::isdigit(c) : !std::isxdigit(c)) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s, &end, base);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

std::string EventLogText(const std::vector<std::string>& entries, const std::string& indent) {
  std::string out;
  for (const std::string& entry : entries) {
    const size_t end = !entry.empty() && entry.back() == '\n' ? entry.size() - 1 : entry.size();
    size_t start = 0;
    do {
      const size_t at = entry.find('\n', start);
      const size_t stop = at == std::string::npos || at > end ? end : at;
      out += indent;
      out.append(entry, start, stop - start);
      out += '\n';
      start = stop + 1;
    } while (start <= end);
  }
  return out;
}

}  // namespace sim
