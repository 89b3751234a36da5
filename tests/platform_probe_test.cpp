// The PowerPC configuration really is the 32-bit big-endian target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace platform_probe_test {

TEST(PlatformProbe, ByteOrderAndWordSize) {
  // The four bytes all differ, so the byte stored first tells the order: 0x01 on a big-endian
  // machine, 0x04 on a little-endian one. Copying with memcpy avoids any aliasing question.
  const uint32_t word = 0x01020304;
  uint8_t first = 0;
  std::memcpy(&first, &word, 1);
#if defined(LM_EXPECT_PPC32)
  EXPECT_EQ(sizeof(void*), 4u);
  EXPECT_EQ(sizeof(long), 4u);
  EXPECT_EQ(first, 0x01) << "big-endian";
  EXPECT_EQ(static_cast<int>(static_cast<char>(0xFF)), 255) << "plain char is unsigned on PowerPC";
#else
  EXPECT_EQ(sizeof(void*), 8u);
  EXPECT_EQ(first, 0x04) << "little-endian";
#endif
}

}  // namespace platform_probe_test
