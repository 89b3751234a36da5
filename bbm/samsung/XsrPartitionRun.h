// The XSR partition run: "Partition N ID", "Partition N Attribute", "Partition N Start", "Partition N Length" for
// N = 1 .. 31, probed with ParamGet, up to the first missing parameter. A short run is no error: it posts
// "Partition info number is <k> \n" and the last complete entry ("Last partition info = <k>, \n" alone when
// partition 1 is incomplete).
#pragma once
#include <cstdint>

#include "bbm/samsung/ReservedArea.h"

namespace rba {

// Reads the run into raw (values of an incomplete partition stay there, uncounted); returns the complete ones.
uint32_t ReadPartitionRun(FlashProgAPI* api, XsrPartInfoEntry* raw /* kXsrEntries */);

}  // namespace rba
