// The host's mapped image file: a large image's address range outlives its file, so that the small mappings a job
// makes in between cannot split it (in a 32-bit process a whole-device image takes most of the address space).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/MappedFile.h"
#include "support/SparseImageFile.h"

namespace sim_mapped_file_test {
namespace {

constexpr uint64_t kLarge = uint64_t(300) << 20;

TEST(MappedFileRange, ALargeImageIsMappedWhereTheLastOneWasAndReadsItsOwnBytes) {
  const kit::SparseImageFile first("mapped_first.bin", kLarge);
  const kit::SparseImageFile second("mapped_second.bin", kLarge - 4096);
  const uint8_t mark[4] = {0xA5, 0x5A, 0x01, 0x02};
  second.Write(kLarge - 8192, mark, sizeof mark);

  sim::MappedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(first.Path(), &error)) << error;
  uint8_t* const at = file.Data();
  file.Close();
  EXPECT_FALSE(file.IsOpen());

  // Small mappings made while no image is open land elsewhere.
  std::vector<void*> small;
  for (int i = 0; i < 8; ++i) {
    void* p = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    const auto* b = static_cast<uint8_t*>(p);
    EXPECT_TRUE(b + (1 << 20) <= at || b >= at + kLarge) << "mapping " << i << " inside the image's range";
    small.push_back(p);
  }

  ASSERT_TRUE(file.Open(second.Path(), &error)) << error;
  EXPECT_EQ(file.Data(), at);
  EXPECT_EQ(file.Size(), kLarge - 4096);
  EXPECT_EQ(file.Data()[0], 0x00);
  EXPECT_EQ(file.Data()[kLarge - 8192], 0xA5);
  EXPECT_EQ(file.Data()[kLarge - 8189], 0x02);

  // A second large image open at the same time is mapped on its own.
  sim::MappedFile other;
  ASSERT_TRUE(other.Open(first.Path(), &error)) << error;
  EXPECT_NE(other.Data(), at);
  other.Close();
  file.Close();
  for (void* p : small) ::munmap(p, 1 << 20);
}

// The range a large image leaves behind holds a whole-device image, even when the first large image was smaller.
TEST(MappedFileRange, AWholeDeviceImageFitsWhereASmallerLargeImageWas) {
  constexpr uint64_t kWholeDevice = uint64_t(16384) * 64 * 2112;
  const kit::SparseImageFile small_image("mapped_small.bin", kLarge);
  const kit::SparseImageFile whole("mapped_whole.bin", kWholeDevice);
  const uint8_t mark[2] = {0x3C, 0xC3};
  whole.Write(kWholeDevice - 2, mark, sizeof mark);

  sim::MappedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(small_image.Path(), &error)) << error;
  uint8_t* const at = file.Data();
  file.Close();
  std::vector<void*> small;
  for (int i = 0; i < 8; ++i) {
    void* p = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    small.push_back(p);
  }
  ASSERT_TRUE(file.Open(whole.Path(), &error)) << error;
  EXPECT_EQ(file.Data(), at);
  EXPECT_EQ(file.Data()[kWholeDevice - 1], 0xC3);
  file.Close();
  for (void* p : small) ::munmap(p, 1 << 20);
}

}  // namespace
}  // namespace sim_mapped_file_test
