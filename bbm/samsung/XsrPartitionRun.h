// The XSR partition run: "Partition N ID", "Partition N Attribute", "Partition N Start", "Partition N Length" for
// N = 1 .. 31, asked for with ParamRead, up to the first missing parameter. A short run is no error: it posts
// "Partition info number is <k> \n" and the last complete entry ("Last partition info = <k>, \n" alone when
// partition 1 is incomplete). The records the XsrPartInfoPage carries are taken from the run at each build,
// starts and lengths in bytes or in blocks as "Partition Table Format start size" says.
#pragma once
#include <cstdint>

#include "bbm/samsung/ReservedArea.h"

namespace rba {

// Reads the run into raw (values of an incomplete partition stay there, uncounted); returns the complete ones.
uint32_t ReadPartitionRun(const BadBlockMgr& mgr, FlashProgAPI* api, XsrPartInfoEntry* raw /* kXsrEntries */);
// 1 + the partitions of the run with a nonzero start and length, never more than the run's count.
uint32_t UsedPartitionCount(const XsrPartInfoEntry* raw, uint32_t count);
// The first n records of raw into parts, the format parameter asked for with each: nonzero turns byte starts and
// lengths into blocks of block_bytes.
void PartsInBlocks(const BadBlockMgr& mgr, const BadBlockMgr::ParamRecord& format, const XsrPartInfoEntry* raw,
                   uint32_t n, uint32_t block_bytes, XsrPartInfoEntry* parts);

}  // namespace rba
