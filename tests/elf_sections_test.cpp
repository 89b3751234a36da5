// ELF section reading in every class and byte order, and the load module's configuration record checks.
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/kernel/ElfSections.h"
#include "sim/kernel/ModuleLoader.h"

namespace elf_sections_test {

// ---- a small ELF writer ----

constexpr uint32_t kProgbits = 1;
constexpr uint32_t kStrtab = 3;
constexpr uint32_t kNobits = 8;

struct ElfFormat {
  bool is64;
  bool big;
  const char* name;
};

struct FakeSection {
  std::string name;
  uint32_t type;
  uint64_t addr;
  std::vector<uint8_t> bytes;
};

struct FakeElf {
  ElfFormat format;
  std::vector<uint8_t> image;
  uint64_t shoff = 0;
  size_t shentsize = 0;

  void Put(uint64_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      int shift = format.big ? 8 * (width - 1 - i) : 8 * i;
      image.at(static_cast<size_t>(at) + i) = static_cast<uint8_t>(value >> shift);
    }
  }
  int Word() const { return format.is64 ? 8 : 4; }
  // Header fields.
  uint64_t EShoff() const { return format.is64 ? 0x28 : 0x20; }
  uint64_t EShentsize() const { return format.is64 ? 0x3A : 0x2E; }
  uint64_t EShnum() const { return format.is64 ? 0x3C : 0x30; }
  uint64_t EShstrndx() const { return format.is64 ? 0x3E : 0x32; }
  // Section header fields of section index.
  uint64_t Sh(size_t index) const { return shoff + index * shentsize; }
  uint64_t ShName(size_t i) const { return Sh(i); }
  uint64_t ShType(size_t i) const { return Sh(i) + 4; }
  uint64_t ShOffset(size_t i) const { return Sh(i) + (format.is64 ? 0x18 : 0x10); }
  uint64_t ShSize(size_t i) const { return Sh(i) + (format.is64 ? 0x20 : 0x14); }
  uint64_t ShLink(size_t i) const { return Sh(i) + (format.is64 ? 0x28 : 0x18); }
};

// Sections get indexes 1..n in order; the name table is last. extended: section counts kept in section 0.
FakeElf BuildElf(ElfFormat format, const std::vector<FakeSection>& user, bool extended = false) {
  FakeElf elf;
  elf.format = format;
  std::vector<FakeSection> sections;
  sections.push_back({"", 0, 0, {}});
  for (const FakeSection& s : user) sections.push_back(s);
  FakeSection names{".shstrtab", kStrtab, 0, {0}};
  sections.push_back(names);
  std::vector<uint32_t> name_at;
  std::string table(1, '\0');
  for (const FakeSection& s : sections) {
    if (s.name.empty()) {
      name_at.push_back(0);
      continue;
    }
    name_at.push_back(static_cast<uint32_t>(table.size()));
    table += s.name;
    table += '\0';
  }
  sections.back().bytes.assign(table.begin(), table.end());

  size_t header = format.is64 ? 64 : 52;
  elf.shentsize = format.is64 ? 64 : 40;
  elf.image.assign(header, 0);
  std::vector<uint64_t> offsets;
  for (const FakeSection& s : sections) {
    offsets.push_back(elf.image.size());
    if (s.type != kNobits) elf.image.insert(elf.image.end(), s.bytes.begin(), s.bytes.end());
  }
  while (elf.image.size() % 8 != 0) elf.image.push_back(0);
  elf.shoff = elf.image.size();
  elf.image.resize(elf.image.size() + sections.size() * elf.shentsize, 0);

  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', uint8_t(format.is64 ? 2 : 1), uint8_t(format.big ? 2 : 1), 1};
  std::memcpy(elf.image.data(), ident, sizeof ident);
  elf.Put(0x10, 1, 2);  // ET_REL
  elf.Put(0x14, 1, 4);
  elf.Put(elf.EShoff(), elf.shoff, elf.Word());
  elf.Put(elf.EShoff() + elf.Word() + 4, header, 2);  // e_ehsize
  elf.Put(elf.EShentsize(), elf.shentsize, 2);
  size_t strndx = sections.size() - 1;
  elf.Put(elf.EShnum(), extended ? 0 : sections.size(), 2);
  elf.Put(elf.EShstrndx(), extended ? 0xFFFF : strndx, 2);
  for (size_t i = 0; i < sections.size(); ++i) {
    const FakeSection& s = sections[i];
    elf.Put(elf.ShName(i), name_at[i], 4);
    elf.Put(elf.ShType(i), s.type, 4);
    elf.Put(elf.Sh(i) + (format.is64 ? 0x10 : 0x0C), s.addr, elf.Word());
    elf.Put(elf.ShOffset(i), i == 0 ? 0 : offsets[i], elf.Word());
    elf.Put(elf.ShSize(i), s.bytes.size(), elf.Word());
  }
  if (extended) {
    elf.Put(elf.ShSize(0), sections.size(), elf.Word());
    elf.Put(elf.ShLink(0), strndx, 4);
  }
  return elf;
}

const ElfFormat kFormats[] = {
    {false, false, "ELF32 little-endian"},
    {false, true, "ELF32 big-endian"},
    {true, false, "ELF64 little-endian"},
    {true, true, "ELF64 big-endian"},
};

class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    static int counter = 0;
    m_path =
        testing::TempDir() + "elf_sections_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".bin";
    FILE* f = std::fopen(m_path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << m_path;
    if (f == nullptr) return;
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  ~TempFile() { std::remove(m_path.c_str()); }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> v;
  for (int x : values) v.push_back(static_cast<uint8_t>(x));
  return v;
}

// ---- the reader ----

TEST(ElfSections, ReadsSectionsInEveryClassAndByteOrder) {
  for (const ElfFormat& format : kFormats) {
    for (bool extended : {false, true}) {
      SCOPED_TRACE(std::string(format.name) + (extended ? ", extended numbering" : ""));
      uint64_t high_addr = format.is64 ? 0x0000123456789ABCull : 0x10203040u;
      FakeElf elf = BuildElf(format,
                             {{".text", kProgbits, 0x1000, Bytes({0x4E, 0x80, 0x00, 0x20})},
                              {".bss", kNobits, 0x2000, std::vector<uint8_t>(64, 0)},
                              {".lmcon", kProgbits, high_addr, Bytes({0x2B, 0xAD, 0x4A, 0xDA, 0, 1})},
                              {".empty", kProgbits, 0, {}}},
                             extended);
      TempFile file(elf.image);

      sim::ElfSection section;
      std::string error;
      ASSERT_TRUE(sim::ReadElfSection(file.path(), ".lmcon", &section, &error)) << error;
      EXPECT_EQ(section.bytes, Bytes({0x2B, 0xAD, 0x4A, 0xDA, 0, 1}));
      EXPECT_EQ(section.addr, high_addr);
      EXPECT_EQ(section.type, kProgbits);

      std::vector<uint8_t> text;
      ASSERT_TRUE(sim::ReadElfSection(file.path(), ".text", &text, &error)) << error;
      EXPECT_EQ(text, Bytes({0x4E, 0x80, 0x00, 0x20}));
      ASSERT_TRUE(sim::ReadElfSection(file.path(), ".empty", &text, &error)) << error;
      EXPECT_TRUE(text.empty());

      EXPECT_FALSE(sim::ReadElfSection(file.path(), ".lmco", &section, &error)) << "no prefix match";
      EXPECT_EQ(error, file.path() + ": no section named '.lmco'");
      EXPECT_FALSE(sim::ReadElfSection(file.path(), ".bss", &section, &error));
      EXPECT_EQ(error, file.path() + ": section '.bss' has no contents in the file");
    }
  }
}

TEST(ElfSections, MalformedImagesGiveCleanErrors) {
  struct Case {
    const char* name;
    bool is64;
    std::function<void(FakeElf&)> damage;
    const char* error;
  };
  const Case cases[] = {
      {"empty", false, [](FakeElf& e) { e.image.clear(); }, "too short for an ELF header (0 bytes)"},
      {"garbage", false, [](FakeElf& e) { e.image.assign(200, 0x5A); }, "not an ELF file (bad magic)"},
      {"class 3", false, [](FakeElf& e) { e.image[4] = 3; }, "unsupported ELF class 3"},
      {"byte order 0", true, [](FakeElf& e) { e.image[5] = 0; }, "unsupported ELF byte order 0"},
      {"ident version", false, [](FakeElf& e) { e.image[6] = 2; }, "unsupported ELF version 2"},
      {"truncated ELF64 header", true, [](FakeElf& e) { e.image.resize(60); }, "truncated ELF header (60 bytes)"},
      {"no section table", false, [](FakeElf& e) { e.Put(e.EShoff(), 0, 4); }, "no section header table"},
      {"table past the end", true, [](FakeElf& e) { e.Put(e.EShoff(), e.image.size() - 8, 8); }, "runs past the end"},
      {"table offset wraps", true, [](FakeElf& e) { e.Put(e.EShoff(), ~uint64_t{0} - 8, 8); }, "runs past the end"},
      {"file cut inside the table", false, [](FakeElf& e) { e.image.resize(e.shoff + 50); }, "runs past the end"},
      {"too many sections", false, [](FakeElf& e) { e.Put(e.EShnum(), 0xFFF0, 2); }, "runs past the end"},
      {"short entries", false, [](FakeElf& e) { e.Put(e.EShentsize(), 20, 2); }, "entries of 20 bytes"},
      {"name table index", false, [](FakeElf& e) { e.Put(e.EShstrndx(), 9, 2); }, "no section name table"},
      {"name table past the end", true, [](FakeElf& e) { e.Put(e.ShSize(3), 1u << 20, 8); },
       "section name table runs past"},
      {"name outside the table", false, [](FakeElf& e) { e.Put(e.ShName(1), 5000, 4); },
       "outside the section name table"},
      {"unterminated name", false,
       [](FakeElf& e) {
         e.Put(e.ShSize(3), 10, 4);  // ends in the middle of ".lmcon"
         e.Put(e.ShName(1), 8, 4);
       },
       "section 1 has an unterminated name"},
      {"data past the end", false, [](FakeElf& e) { e.Put(e.ShSize(2), 0x10000, 4); },
       "section '.lmcon' (65536 bytes at offset"},
      {"data offset wraps", true,
       [](FakeElf& e) {
         e.Put(e.ShOffset(2), ~uint64_t{0} - 2, 8);
         e.Put(e.ShSize(2), 8, 8);
       },
       "section '.lmcon' (8 bytes at offset 18446744073709551613) runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeElf elf = BuildElf({c.is64, !c.is64, "case"},
                           {{".text", kProgbits, 0x100, Bytes({1, 2, 3})}, {".lmcon", kProgbits, 0x200, Bytes({4})}});
    c.damage(elf);
    sim::ElfSection section;
    std::string error;
    EXPECT_FALSE(sim::FindElfSection(elf.image, ".lmcon", &section, &error));
    EXPECT_EQ(error.rfind("ELF image: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// A function of this binary: its bytes in memory must be what the reader finds in .text.
__attribute__((noinline)) int ProbeFunction(int x) { return x * 7 + 3; }

int FindBias(struct dl_phdr_info* info, size_t, void* data) {
  *static_cast<uintptr_t*>(data) = static_cast<uintptr_t>(info->dlpi_addr);
  return 1;  // the first entry is the program itself
}

TEST(ElfSections, ReadsThisTestBinary) {
  sim::ElfSection text;
  std::string error;
  ASSERT_TRUE(sim::ReadElfSection("/proc/self/exe", ".text", &text, &error)) << error;
  ASSERT_FALSE(text.bytes.empty());

  uintptr_t bias = 0;
  dl_iterate_phdr(FindBias, &bias);
  uintptr_t runtime = reinterpret_cast<uintptr_t>(&ProbeFunction);
  uint64_t link_addr = runtime - bias;
  ASSERT_GE(link_addr, text.addr);
  ASSERT_LT(link_addr + 16, text.addr + text.bytes.size());
  const uint8_t* code = reinterpret_cast<const uint8_t*>(runtime);
  std::vector<uint8_t> in_memory(code, code + 16);
  size_t at = static_cast<size_t>(link_addr - text.addr);
  std::vector<uint8_t> in_file(text.bytes.begin() + at, text.bytes.begin() + at + 16);
  EXPECT_EQ(in_file, in_memory);
  EXPECT_EQ(ProbeFunction(1), 10);
}

TEST(ElfSections, FileProblemsGiveCleanErrors) {
  std::vector<uint8_t> head;
  {
    FILE* self = std::fopen("/proc/self/exe", "rb");
    ASSERT_NE(self, nullptr);
    head.resize(4096);
    head.resize(std::fread(head.data(), 1, head.size(), self));
    std::fclose(self);
  }
  TempFile truncated(head);
  TempFile garbage(std::vector<uint8_t>(1000, 0xEE));
  TempFile empty(std::vector<uint8_t>{});
  const std::string missing = testing::TempDir() + "elf_sections_test_no_such_file";
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {missing, missing + ": cannot open: No such file or directory"},
      {"/", "/: not a regular file"},
      {truncated.path(), truncated.path() + ": section header table"},
      {garbage.path(), garbage.path() + ": not an ELF file (bad magic)"},
      {empty.path(), empty.path() + ": too short for an ELF header (0 bytes)"},
      {"/proc/self/exe", "/proc/self/exe: no section named '.no_such_section'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<uint8_t> bytes = {9};
    std::string error;
    EXPECT_FALSE(sim::ReadElfSection(c.path, ".no_such_section", &bytes, &error));
    EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << error;
  }
}

// ---- the configuration record ----

const char kIdentity[] = "A0123456";

std::string SettingsText(const std::string& identity = kIdentity) {
  return "OSE_LM_IDENTITY=" + identity +
         "\n"
         "OSE_LM_STACK_SIZES=64,128,256\n"
         "OSE_LM_SIGNAL_SIZES=8,16,32\n"
         "OSE_LM_POOL_SIZE=0x8000\n"
         "OSE_LM_SUPERVISOR_MODE=YES\n"
         "OSE_LM_MAIN_NAME=" +
         identity +
         "\n"
         "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
         "OSE_LM_MAIN_PRIORITY=20\n";
}

void PutBe32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

void SetText(std::vector<uint8_t>& record, const std::string& text) {
  std::fill(record.begin() + 0x44, record.end(), 0);
  std::memcpy(&record[0x44], text.data(), text.size());
  PutBe32(record, 0x08, static_cast<uint32_t>(text.size()));
}

std::vector<uint8_t> Record(const std::string& text = SettingsText()) {
  std::vector<uint8_t> record(4164, 0);
  PutBe32(record, 0x00, 0x2BAD4ADA);
  PutBe32(record, 0x04, 0x1000);
  std::memcpy(&record[0x24], "OSE load module", 15);
  SetText(record, text);
  return record;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(LmConfiguration, AcceptsAWellFormedRecord) {
  sim::LmConfiguration config;
  std::string error;
  std::vector<uint8_t> record = Record();
  PutBe32(record, 0x14, 0x00123450);  // the relocated self address is the loader's concern
  ASSERT_TRUE(sim::ParseLmConfiguration(record, &config, &error)) << error;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"OSE_LM_IDENTITY", kIdentity},       {"OSE_LM_STACK_SIZES", "64,128,256"}, {"OSE_LM_SIGNAL_SIZES", "8,16,32"},
      {"OSE_LM_POOL_SIZE", "0x8000"},       {"OSE_LM_SUPERVISOR_MODE", "YES"},    {"OSE_LM_MAIN_NAME", kIdentity},
      {"OSE_LM_MAIN_STACK_SIZE", "0x1000"}, {"OSE_LM_MAIN_PRIORITY", "20"}};
  std::vector<std::pair<std::string, std::string>> actual;
  for (const sim::LmSetting& s : config.settings) actual.push_back({s.key, s.value});
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(config.MainName(), kIdentity);
  EXPECT_EQ(config.record_address, 0x00123450u);
  EXPECT_EQ(config.settings_text, SettingsText());
  ASSERT_NE(config.Find("OSE_LM_POOL_SIZE"), nullptr);
  EXPECT_EQ(*config.Find("OSE_LM_POOL_SIZE"), "0x8000");
  EXPECT_EQ(config.Find("OSE_LM_OTHER"), nullptr);
}

TEST(LmConfiguration, RejectsBrokenRecords) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string error;
  };
  const std::string text = SettingsText();
  const std::string length_mismatch = "settings text is " + std::to_string(text.size()) +
                                      " bytes but the record says " + std::to_string(text.size() + 1);
  const Case cases[] = {
      {"one byte short", [](std::vector<uint8_t>& r) { r.pop_back(); }, "is 4163 bytes (4164 expected)"},
      {"one byte long", [](std::vector<uint8_t>& r) { r.push_back(0); }, "is 4165 bytes (4164 expected)"},
      {"magic in little-endian order", [](std::vector<uint8_t>& r) { std::reverse(r.begin(), r.begin() + 4); },
       "magic is 0xDA4AAD2B (0x2BAD4ADA expected)"},
      {"text area size", [](std::vector<uint8_t>& r) { PutBe32(r, 0x04, 0x0FFF); }, "settings area size is 0x00000FFF"},
      {"word at 0x0C", [](std::vector<uint8_t>& r) { r[0x0F] = 1; }, "0x0C and 0x10 must be zero"},
      {"word at 0x10", [](std::vector<uint8_t>& r) { r[0x10] = 0x80; }, "0x0C and 0x10 must be zero"},
      {"byte 0x18", [](std::vector<uint8_t>& r) { r[0x18] = 1; }, "0x18..0x23 must be zero"},
      {"byte 0x23", [](std::vector<uint8_t>& r) { r[0x23] = 1; }, "0x18..0x23 must be zero"},
      {"title case", [](std::vector<uint8_t>& r) { r[0x24 + 14] = 'E'; }, "title is 'OSE load modulE'"},
      {"title padding", [](std::vector<uint8_t>& r) { r[0x24 + 31] = 'x'; }, "followed by NUL padding expected"},
      {"length one more than the text", [&](std::vector<uint8_t>& r) { PutBe32(r, 0x08, uint32_t(text.size() + 1)); },
       length_mismatch},
      {"length fills the area", [](std::vector<uint8_t>& r) { PutBe32(r, 0x08, 0x1000); }, "length 4096 does not fit"},
      {"text without NUL",
       [](std::vector<uint8_t>& r) {
         std::fill(r.begin() + 0x44, r.end(), 'x');
         PutBe32(r, 0x08, 0xFFF);
       },
       "not NUL-terminated"},
      {"setting missing", [&](std::vector<uint8_t>& r) { SetText(r, Replace(text, "OSE_LM_MAIN_PRIORITY=20\n", "")); },
       "setting OSE_LM_MAIN_PRIORITY is missing"},
      {"first setting missing",
       [&](std::vector<uint8_t>& r) { SetText(r, Replace(text, "OSE_LM_IDENTITY=A0123456\n", "")); },
       "OSE_LM_STACK_SIZES out of order: OSE_LM_IDENTITY is missing before it"},
      {"out of order",
       [&](std::vector<uint8_t>& r) {
         SetText(r, Replace(Replace(text, "OSE_LM_POOL_SIZE=0x8000\n", ""), "OSE_LM_STACK_SIZES",
                            "OSE_LM_POOL_SIZE=0x8000\nOSE_LM_STACK_SIZES"));
       },
       "OSE_LM_POOL_SIZE out of order: OSE_LM_STACK_SIZES is missing before it"},
      {"twice", [&](std::vector<uint8_t>& r) { SetText(r, text + "OSE_LM_IDENTITY=A0123456\n"); },
       "unexpected setting 'OSE_LM_IDENTITY' after the last one"},
      {"repeated in the middle",
       [&](std::vector<uint8_t>& r) {
         SetText(r, Replace(text, "OSE_LM_POOL_SIZE", "OSE_LM_STACK_SIZES=1\nOSE_LM_POOL_SIZE"));
       },
       "setting OSE_LM_STACK_SIZES appears twice"},
      {"unknown key", [&](std::vector<uint8_t>& r) { SetText(r, Replace(text, "OSE_LM_POOL_SIZE", "OSE_LM_POOL")); },
       "unknown setting 'OSE_LM_POOL' where OSE_LM_POOL_SIZE belongs"},
      {"not KEY=VALUE",
       [&](std::vector<uint8_t>& r) { SetText(r, Replace(text, "OSE_LM_POOL_SIZE=", "OSE_LM_POOL_SIZE ")); },
       "settings line 'OSE_LM_POOL_SIZE 0x8000' is not KEY=VALUE"},
      {"empty line",
       [&](std::vector<uint8_t>& r) { SetText(r, Replace(text, "OSE_LM_POOL_SIZE", "\nOSE_LM_POOL_SIZE")); },
       "settings line '' is not KEY=VALUE"},
      {"last line unterminated", [&](std::vector<uint8_t>& r) { SetText(r, text.substr(0, text.size() - 1)); },
       "settings line 'OSE_LM_MAIN_PRIORITY=20' is not terminated by a newline"},
      {"empty text", [](std::vector<uint8_t>& r) { SetText(r, ""); }, "setting OSE_LM_IDENTITY is missing"},
      {"main name differs",
       [&](std::vector<uint8_t>& r) { SetText(r, Replace(text, "MAIN_NAME=A0123456", "MAIN_NAME=main")); },
       "OSE_LM_MAIN_NAME 'main' differs from OSE_LM_IDENTITY 'A0123456'"},
      {"empty identity", [](std::vector<uint8_t>& r) { SetText(r, SettingsText("")); }, "OSE_LM_IDENTITY is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = Record();
    c.damage(record);
    sim::LmConfiguration config;
    config.record_address = 77;
    std::string error;
    EXPECT_FALSE(sim::ParseLmConfiguration(record, &config, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(config.record_address, 77u) << "left untouched";
    EXPECT_TRUE(config.settings.empty());
  }
}

// ---- the loader's checks before it opens the file as a shared object ----

std::vector<uint8_t> ElfWithRecord(const std::vector<uint8_t>& record, uint64_t addr) {
  ElfFormat native = {sizeof(void*) == 8, __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__, "native"};
  return BuildElf(native, {{".text", kProgbits, 0x1000, Bytes({0, 0, 0, 0})}, {".lmcon", kProgbits, addr, record}})
      .image;
}

TEST(LoadedModule, ChecksTheFileBeforeOpeningIt) {
  std::vector<uint8_t> self_address = Record();
  PutBe32(self_address, 0x14, 0x00040000);
  std::vector<uint8_t> wrong_address = Record();
  PutBe32(wrong_address, 0x14, 0x00040004);
  std::vector<uint8_t> bad_title = Record();
  bad_title[0x24] = 'o';

  TempFile valid(ElfWithRecord(Record(), 0x40000));
  TempFile relocated(ElfWithRecord(self_address, 0x40000));
  TempFile misplaced(ElfWithRecord(wrong_address, 0x40000));
  TempFile broken(ElfWithRecord(bad_title, 0x40000));
  TempFile no_record(BuildElf({sizeof(void*) == 8, false, "plain"}, {{".text", kProgbits, 0, Bytes({1})}}).image);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {no_record.path(), no_record.path() + ": no section named '.lmcon'"},
      {testing::TempDir() + "no_such_module.so", testing::TempDir() + "no_such_module.so: cannot open"},
      {broken.path(), broken.path() + ": configuration record title is 'oSE load module'"},
      {misplaced.path(),
       misplaced.path() + ": configuration record address 0x00040004 is not the address of .lmcon (0x00040000)"},
      // Records that pass: only the shared-object step refuses these files.
      {valid.path(), valid.path() + ": cannot open as a shared object: "},
      {relocated.path(), relocated.path() + ": cannot open as a shared object: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(sim::LoadedModule::Load(c.path, &error), nullptr);
    EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << error;
  }
}

}  // namespace elf_sections_test
