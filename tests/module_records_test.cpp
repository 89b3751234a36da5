// The load module file carries its configuration and identification records in sections of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "framework/lm_records.h"
#include "sim/kernel/ElfSections.h"

namespace module_records_test {

std::vector<uint8_t> Section(const char* name) {
  sim::ElfSection section;
  std::string error;
  EXPECT_TRUE(sim::ReadElfSection(LM_MODULE_PATH, name, &section, &error)) << error;
  return section.bytes;
}

void PutBE32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x >> 24);
  v[at + 1] = uint8_t(x >> 16);
  v[at + 2] = uint8_t(x >> 8);
  v[at + 3] = uint8_t(x);
}

TEST(ModuleRecords, ConfigurationRecordByteByByte) {
  const std::string identity = lm_records::kModuleIdentity;
  ASSERT_TRUE(std::regex_match(identity, std::regex("[0-9A-F]{8}")));
  const std::string text = "OSE_LM_IDENTITY=" + identity +
                           "\n"
                           "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
                           "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
                           "OSE_LM_POOL_SIZE=0x8000\n"
                           "OSE_LM_SUPERVISOR_MODE=YES\n"
                           "OSE_LM_MAIN_NAME=" +
                           identity +
                           "\n"
                           "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
                           "OSE_LM_MAIN_PRIORITY=20\n";
  ASSERT_EQ(text.size(), 270u);

  std::vector<uint8_t> expected(4164, 0);
  PutBE32(expected, 0x00, 0x2BAD4ADA);
  PutBE32(expected, 0x04, 0x1000);
  PutBE32(expected, 0x08, static_cast<uint32_t>(text.size()));
  std::memcpy(&expected[0x24], "OSE load module", 15);
  std::memcpy(&expected[0x44], text.data(), text.size());

  std::vector<uint8_t> actual = Section(".lmcon");
  ASSERT_EQ(actual.size(), expected.size());
  // 0x14 holds the record's own address, filled in by the loader's relocation.
  for (size_t i = 0x14; i < 0x18; ++i) actual[i] = 0;
  EXPECT_EQ(actual, expected);
}

TEST(ModuleRecords, ConfigurationRecordPointsAtItselfOnceLoaded) {
#if UINTPTR_MAX == 0xFFFFFFFFu
  const uint8_t* self = reinterpret_cast<const uint8_t*>(&lm_records::lm_configuration);
  uint32_t word = (uint32_t(self[0x14]) << 24) | (uint32_t(self[0x15]) << 16) | (uint32_t(self[0x16]) << 8) |
                  uint32_t(self[0x17]);
  EXPECT_EQ(word, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(self)));
#else
  GTEST_SKIP() << "a 64-bit build carries no 32-bit relocated address";
#endif
}

TEST(ModuleRecords, IdentificationRecord) {
  std::vector<uint8_t> bytes = Section(".algo_sig");
  ASSERT_EQ(bytes.size(), 1052u);

  std::vector<uint8_t> title(40, 0);
  std::memcpy(title.data(), "Vostrane Corporation Algorithm", 30);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), title);

  const char* text_start = reinterpret_cast<const char*>(&bytes[40]);
  size_t length = strnlen(text_start, 1000);
  ASSERT_LT(length, 1000u);
  for (size_t i = 40 + length; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "padding at " << i;

  std::string text(text_start, length);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m,
                               std::regex("OS=OSE 4\\.3\\.1\n"
                                          "Compiler=([^\n]+)\n"
                                          "Builddate=(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9]?[0-9] "
                                          "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
                                          "Signature=[0-9A-F]{44}")))
      << text;
  EXPECT_NE(text.back(), '\n');
}

TEST(ModuleRecords, ModuleMatchesThisBuildsTarget) {
  sim::ElfSection section;
  std::string error;
  ASSERT_TRUE(sim::ReadElfSection(LM_MODULE_PATH, ".lmcon", &section, &error)) << error;
  FILE* f = std::fopen(LM_MODULE_PATH, "rb");
  ASSERT_NE(f, nullptr);
  uint8_t ident[20] = {};
  ASSERT_EQ(std::fread(ident, 1, sizeof ident, f), sizeof ident);
  std::fclose(f);
  EXPECT_EQ(ident[4], sizeof(void*) == 4 ? 1 : 2);  // ELFCLASS32 / ELFCLASS64
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  EXPECT_EQ(ident[5], 2);  // ELFDATA2MSB
#else
  EXPECT_EQ(ident[5], 1);
#endif
  EXPECT_EQ(ident[16] | ident[17], 3) << "a shared object (ET_DYN)";
}

}  // namespace module_records_test
