// The BCM5892 controller's spare area on a FlashFX Pro 3.3 header page (scheme 208): its tag, a 3-byte code per
// 512-byte sector (NANDCalcSwEcc complemented, low byte first) from the code offset and a 2-byte code over the
// spare area's first bytes behind them.
//
//   main bytes  tag                                     default offset  spare code covers
//   2048        byte 1 = 0F, bytes 2..5 = 42 64 D9 12   32              spare bytes 0..31
//   512         bytes 0..3 = 42 64 D9 12, byte 4 = 0F   8               spare bytes 0..7
#pragma once
#include <cstdint>

namespace bcm5892 {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kCodeBytes = 3;

struct Spare {
  uint32_t tag_end;  // the first spare byte behind the tag
  uint32_t covered;  // spare bytes under the spare code
  uint16_t offset;   // default sector-code offset
};

// The spare of a main area of main_bytes; false for a size the controller does not have.
bool SpareOf(uint32_t main_bytes, Spare* spare);
// The tag and the codes into page's spare area (page: main_bytes then the spare area), the codes from offset.
void WriteSpare(uint8_t* page, uint32_t main_bytes, const Spare& spare, uint32_t offset);

}  // namespace bcm5892
