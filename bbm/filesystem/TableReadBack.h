// A page the algorithm read for a table-style scan, back in the byte order a scheme handed it out in: the table
// placement engine's read-back (bbm/TablePlacement.h).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/TablePlacement.h"

namespace filesystem {

// words cells of one page into page (words x word_size bytes): the low byte of each cell on an 8-bit device,
// each cell high byte first on a 16-bit one.
inline void ReadBackPage(BadBlockMgr&, uint16_t* cells, uint32_t words, uint32_t word_size, uint8_t* page) {
  TableEngine::ReadBack(cells, words, word_size, false, page);
}

}  // namespace filesystem
