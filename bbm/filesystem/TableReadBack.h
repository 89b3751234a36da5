// A page the algorithm read for a table-style scan, back in the byte order a scheme handed it out in: the
// algorithm keeps each data word in a 16-bit cell by value (an 8-bit chip's byte in the low half).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "codec/ByteOrder.h"

namespace filesystem {

// words cells of one page into page (words x word_size bytes): the low byte of each cell on an 8-bit device
// (BBTable_Flexmemcpy), each cell high byte first on a 16-bit one.
inline void ReadBackPage(BadBlockMgr& mgr, uint16_t* cells, uint32_t words, uint32_t word_size, uint8_t* page) {
  if (word_size == 1) {
    mgr.BBTable_Flexmemcpy(page, reinterpret_cast<uint8_t*>(cells), words, 8);
    return;
  }
  for (uint32_t j = 0; j < words; ++j) bytes::StoreBE16(page + 2 * j, cells[j]);
}

}  // namespace filesystem
