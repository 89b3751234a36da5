#include "sim/kernel/ElfSections.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sim {
namespace {

constexpr uint8_t kClass32 = 1;
constexpr uint8_t kClass64 = 2;
constexpr uint8_t kDataLsb = 1;
constexpr uint8_t kDataMsb = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShnUndef = 0;
constexpr uint32_t kShnXindex = 0xFFFF;

class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Bounds are checked by the caller.
  virtual bool Read(uint64_t offset, size_t length, uint8_t* out, std::string* error) = 0;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(const std::vector<uint8_t>& image) : m_image(image) {}
  uint64_t Size() const override { return m_image.size(); }
  bool Read(uint64_t offset, size_t length, uint8_t* out, std::string*) override {
    if (length != 0) std::memcpy(out, m_image.data() + offset, length);
    return true;
  }

 private:
  const std::vector<uint8_t>& m_image;
};

class FileSource final : public Source {
 public:
  ~FileSource() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Open(const std::string& path, std::string* error) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
      *error = "cannot open: " + std::string(std::strerror(errno));
      return false;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0) {
      *error = "cannot stat: " + std::string(std::strerror(errno));
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      *error = "not a regular file";
      return false;
    }
    m_size = static_cast<uint64_t>(st.st_size);
    return true;
  }
  uint64_t Size() const override { return m_size; }
  bool Read(uint64_t offset, size_t length, uint8_t* out, std::string* error) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pread(m_fd, out + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = n < 0 ? "read failed: " + std::string(std::strerror(errno)) : std::string("file shrank while read");
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int m_fd = -1;
  uint64_t m_size = 0;
};

// Field access in the file's own byte order.
class Fields {
 public:
  Fields(const uint8_t* bytes, bool big_endian) : m_bytes(bytes), m_big(big_endian) {}
  uint64_t Get(size_t offset, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
      size_t at = m_big ? offset + i : offset + width - 1 - i;
      value = (value << 8) | m_bytes[at];
    }
    return value;
  }
  uint32_t U16(size_t offset) const { return static_cast<uint32_t>(Get(offset, 2)); }
  uint32_t U32(size_t offset) const { return static_cast<uint32_t>(Get(offset, 4)); }
  uint64_t U64(size_t offset) const { return Get(offset, 8); }

 private:
  const uint8_t* m_bytes;
  bool m_big;
};

bool InFile(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t addr = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

class Parser {
 public:
  Parser(Source& source, std::string* error) : m_src(source), m_error(error) {}

  bool Find(const std::string& wanted, ElfSection* section) {
    if (!ReadHeader()) return false;
    if (!ReadNameTable()) return false;
    for (uint64_t index = 0; index < m_shnum; ++index) {
      SectionHeader sh;
      if (!ReadSectionHeader(index, &sh)) return false;
      if (sh.name >= m_names.size()) {
        return Fail("section " + std::to_string(index) + " has a name offset " + std::to_string(sh.name) +
                    " outside the section name table (" + std::to_string(m_names.size()) + " bytes)");
      }
      const char* name = m_names.data() + sh.name;
      size_t room = m_names.size() - sh.name;
      size_t length = strnlen(name, room);
      if (length == room) return Fail("section " + std::to_string(index) + " has an unterminated name");
      if (wanted != std::string(name, length)) continue;
      return Extract(wanted, sh, section);
    }
    return Fail("no section named '" + wanted + "'");
  }

 private:
  bool Fail(const std::string& text) {
    *m_error = text;
    return false;
  }

  bool ReadHeader() {
    uint64_t size = m_src.Size();
    uint8_t ident[16];
    if (size < sizeof ident) return Fail("too short for an ELF header (" + std::to_string(size) + " bytes)");
    if (!m_src.Read(0, sizeof ident, ident, m_error)) return false;
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') {
      return Fail("not an ELF file (bad magic)");
    }
    if (ident[4] != kClass32 && ident[4] != kClass64) {
      return Fail("unsupported ELF class " + std::to_string(ident[4]));
    }
    if (ident[5] != kDataLsb && ident[5] != kDataMsb) {
      return Fail("unsupported ELF byte order " + std::to_string(ident[5]));
    }
    if (ident[6] != 1) return Fail("unsupported ELF version " + std::to_string(ident[6]));
    m_64 = ident[4] == kClass64;
    m_big = ident[5] == kDataMsb;

    size_t header_size = m_64 ? 64 : 52;
    if (size < header_size) return Fail("truncated ELF header (" + std::to_string(size) + " bytes)");
    uint8_t header[64];
    if (!m_src.Read(0, header_size, header, m_error)) return false;
    Fields f(header, m_big);
    m_shoff = m_64 ? f.U64(0x28) : f.U32(0x20);
    m_shentsize = f.U16(m_64 ? 0x3A : 0x2E);
    m_shnum = f.U16(m_64 ? 0x3C : 0x30);
    m_shstrndx = f.U16(m_64 ? 0x3E : 0x32);

    if (m_shoff == 0) return Fail("no section header table");
    size_t needed = m_64 ? 64 : 40;
    if (m_shentsize < needed) {
      return Fail("section header entries of " + std::to_string(m_shentsize) + " bytes (at least " +
                  std::to_string(needed) + " expected)");
    }
    if (m_shnum == 0 || m_shstrndx == kShnXindex) {
      // Extended numbering: the real values live in section header 0.
      m_shnum = 1;
      if (!CheckTable()) return false;
      SectionHeader first;
      if (!ReadSectionHeader(0, &first)) return false;
      uint32_t raw_shnum = f.U16(m_64 ? 0x3C : 0x30);
      m_shnum = raw_shnum == 0 ? first.size : raw_shnum;
      if (m_shstrndx == kShnXindex) m_shstrndx = first.link;
    }
    return CheckTable();
  }

  bool CheckTable() {
    uint64_t size = m_src.Size();
    if (m_shoff > size || m_shnum > (size - m_shoff) / m_shentsize) {
      return Fail("section header table (" + std::to_string(m_shnum) + " entries at offset " + std::to_string(m_shoff) +
                  ") runs past the end of the file (" + std::to_string(size) + " bytes)");
    }
    return true;
  }

  bool ReadSectionHeader(uint64_t index, SectionHeader* sh) {
    uint8_t raw[64];
    size_t length = m_64 ? 64 : 40;
    if (!m_src.Read(m_shoff + index * m_shentsize, length, raw, m_error)) return false;
    Fields f(raw, m_big);
    sh->name = f.U32(0x00);
    sh->type = f.U32(0x04);
    if (m_64) {
      sh->addr = f.U64(0x10);
      sh->offset = f.U64(0x18);
      sh->size = f.U64(0x20);
      sh->link = f.U32(0x28);
    } else {
      sh->addr = f.U32(0x0C);
      sh->offset = f.U32(0x10);
      sh->size = f.U32(0x14);
      sh->link = f.U32(0x18);
    }
    return true;
  }

  bool ReadNameTable() {
    if (m_shstrndx == kShnUndef || m_shstrndx >= m_shnum) {
      return Fail("no section name table (index " + std::to_string(m_shstrndx) + " of " + std::to_string(m_shnum) +
                  " sections)");
    }
    SectionHeader sh;
    if (!ReadSectionHeader(m_shstrndx, &sh)) return false;
    if (sh.type == kShtNobits || !InFile(sh.offset, sh.size, m_src.Size())) {
      return Fail("section name table runs past the end of the file");
    }
    m_names.resize(static_cast<size_t>(sh.size));
    return m_src.Read(sh.offset, m_names.size(), reinterpret_cast<uint8_t*>(&m_names[0]), m_error);
  }

  bool Extract(const std::string& wanted, const SectionHeader& sh, ElfSection* section) {
    if (sh.type == kShtNobits) return Fail("section '" + wanted + "' has no contents in the file");
    if (!InFile(sh.offset, sh.size, m_src.Size())) {
      return Fail("section '" + wanted + "' (" + std::to_string(sh.size) + " bytes at offset " +
                  std::to_string(sh.offset) + ") runs past the end of the file (" + std::to_string(m_src.Size()) +
                  " bytes)");
    }
    section->name = wanted;
    section->type = sh.type;
    section->addr = sh.addr;
    section->offset = sh.offset;
    section->bytes.assign(static_cast<size_t>(sh.size), 0);
    return m_src.Read(sh.offset, section->bytes.size(), section->bytes.data(), m_error);
  }

  Source& m_src;
  std::string* m_error;
  bool m_64 = false;
  bool m_big = false;
  uint64_t m_shoff = 0;
  uint64_t m_shentsize = 0;
  uint64_t m_shnum = 0;
  uint64_t m_shstrndx = 0;
  std::string m_names;
};

bool Run(Source& source, const std::string& label, const std::string& section_name, ElfSection* section,
         std::string* error) {
  std::string text;
  Parser parser(source, &text);
  if (parser.Find(section_name, section)) return true;
  if (error != nullptr) *error = label + ": " + text;
  return false;
}

}  // namespace

bool ReadElfSection(const std::string& path, const std::string& section_name, ElfSection* section, std::string* error) {
  FileSource source;
  std::string text;
  if (!source.Open(path, &text)) {
    if (error != nullptr) *error = path + ": " + text;
    return false;
  }
  return Run(source, path, section_name, section, error);
}

bool ReadElfSection(const std::string& path, const std::string& section_name, std::vector<uint8_t>* bytes,
                    std::string* error) {
  ElfSection section;
  if (!ReadElfSection(path, section_name, &section, error)) return false;
  bytes->swap(section.bytes);
  return true;
}

bool FindElfSection(const std::vector<uint8_t>& image, const std::string& section_name, ElfSection* section,
                    std::string* error) {
  MemorySource source(image);
  return Run(source, "ELF image", section_name, section, error);
}

}  // namespace sim
