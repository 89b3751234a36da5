// The XSR partition run.
#include "bbm/samsung/XsrPartitionRun.h"

#include <cinttypes>
#include <cstdio>

namespace rba {

uint32_t ReadPartitionRun(const BadBlockMgr& mgr, FlashProgAPI* api, XsrPartInfoEntry* raw) {
  static const char* const kFields[4] = {"ID", "Attribute", "Start", "Length"};
  uint32_t count = 0;
  bool complete = true;
  for (uint32_t i = 0; i < kXsrEntries && complete; ++i) {
    uint32_t* fields[4] = {&raw[i].id, &raw[i].attr, &raw[i].start, &raw[i].length};
    for (uint32_t f = 0; f < 4 && complete; ++f) {
      char name[40] = "";
      std::snprintf(name, sizeof name, "Partition %" PRIu32 " %s", i + 1, kFields[f]);
      uint32_t value = 0;
      complete = mgr.ParamRead(name, &value);
      if (complete) *fields[f] = value;
    }
    if (complete) count = i + 1;
  }
  if (!complete && api != nullptr) {
    char line[160] = "";
    std::snprintf(line, sizeof line, "Partition info number is %" PRIu32 " \n", count);
    api->EvtLogPost(line);
    if (count == 0) {
      std::snprintf(line, sizeof line, "Last partition info = %" PRIu32 ", \n", count);
    } else {
      const XsrPartInfoEntry& e = raw[count - 1];
      std::snprintf(line, sizeof line,
                    "Last partition info = %" PRIu32 ", ID = %4" PRIX32 ", Attribute = %4" PRIX32
                    ", Start = %4" PRIX32 ", m_Length = %4" PRIX32 ", \n",
                    count, e.id, e.attr, e.start, e.length);
    }
    api->EvtLogPost(line);
  }
  return count;
}

uint32_t UsedPartitionCount(const XsrPartInfoEntry* raw, uint32_t count) {
  uint32_t num = 1;
  for (uint32_t j = 0; j < count; ++j)
    if (raw[j].start != 0 && raw[j].length != 0) ++num;
  return num < count ? num : count;
}

void PartsInBlocks(const BadBlockMgr& mgr, const BadBlockMgr::ParamRecord& format, const XsrPartInfoEntry* raw,
                   uint32_t n, uint32_t block_bytes, XsrPartInfoEntry* parts) {
  for (uint32_t k = 0; k < n; ++k) {
    const bool in_bytes = mgr.ParamValue(format) != 0;
    const XsrPartInfoEntry& r = raw[k];
    parts[k] = {r.id, r.attr, in_bytes ? r.start / block_bytes : r.start, in_bytes ? r.length / block_bytes : r.length};
  }
}

}  // namespace rba
