// Reads one named section of an ELF file: ELF32 and ELF64, either byte order, every field bounds-checked.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct ElfSection {
  std::string name;
  uint32_t type = 0;
  uint64_t addr = 0;    // sh_addr
  uint64_t offset = 0;  // sh_offset
  std::vector<uint8_t> bytes;
};

// From a file; the file is read piecewise (headers, the name table and the one section).
bool ReadElfSection(const std::string& path, const std::string& section_name, ElfSection* section, std::string* error);
bool ReadElfSection(const std::string& path, const std::string& section_name, std::vector<uint8_t>* bytes,
                    std::string* error);
// From an image in memory; error texts name the image "ELF image".
bool FindElfSection(const std::vector<uint8_t>& image, const std::string& section_name, ElfSection* section,
                    std::string* error);

}  // namespace sim
