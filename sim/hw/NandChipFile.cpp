// The chip file: a sparse record of the cells, the program and erase counts and the factory marks.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sim/hw/NandChip.h"

namespace sim {
namespace {

constexpr uint32_t kPageBytes = NandGeometry::kPageBytes;
constexpr uint32_t kPages = NandGeometry::kPagesPerBlock;
constexpr uint32_t kBlocksPerDie = NandGeometry::kBlocksPerDie;

// Big-endian fields.
constexpr char kMagic[8] = {'K', '9', 'W', 'A', 'G', 'S', 'I', 'M'};
constexpr uint32_t kFileVersion = 1;
constexpr uint8_t kTagBlock = 'B';  // u32 device block, u32 erases
// u32 device block, u8 page, u16 programs, u16 runs, runs of non-0xFF bytes {u16 column, u16 length, bytes}
constexpr uint8_t kTagPage = 'P';
constexpr uint8_t kTagZeroFills = 'Z';  // after its page: u32 device block, u8 page, u16 of its programs 0x00 fills
constexpr uint8_t kTagMark = 'M';   // u32 device block, u8 page, u16 column, u8 value
constexpr uint8_t kTagEnd = 'E';

void Put8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
void Put16(std::string& out, uint16_t v) {
  Put8(out, static_cast<uint8_t>(v >> 8));
  Put8(out, static_cast<uint8_t>(v));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v));
}

// The page's bytes that are not 0xFF, as runs; gaps shorter than a run header stay inside a run.
void PutRuns(std::string& out, const uint8_t* bytes) {
  // The runs are collected first because their count goes out ahead of them. A page of nothing but
  // 0xFF gives a count of 0.
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t i = 0; i < kPageBytes;) {
    if (bytes[i] == 0xFF) {
      ++i;
      continue;
    }
    uint32_t end = i + 1;
    // gap counts the 0xFF bytes after end; a data byte behind them pulls them into the run. With
    // data at columns 10 and 15 the four bytes between are bridged, giving one run of column 10,
    // length 6. With data at 10 and 16 the gap reaches 5 and two runs of length 1 result.
    for (uint32_t gap = 0; end + gap < kPageBytes && gap <= 4;) {
      if (bytes[end + gap] != 0xFF) {
        end += gap + 1;
        gap = 0;
      } else {
        ++gap;
      }
    }
    runs.emplace_back(i, end - i);
    i = end;
  }
  Put16(out, static_cast<uint16_t>(runs.size()));
  for (const auto& run : runs) {
    Put16(out, static_cast<uint16_t>(run.first));
    Put16(out, static_cast<uint16_t>(run.second));
    out.append(reinterpret_cast<const char*>(bytes + run.first), run.second);
  }
}

// Bounds-checked reads with a sticky failure: once a read runs past the end, ok stays false and
// later reads give 0, so a caller can read several fields and test ok once before using them. pos
// moves only over bytes that Need has granted, which keeps the subtraction in Need from wrapping.
struct Reader {
  const std::vector<uint8_t>& data;
  size_t pos = 0;
  bool ok = true;
  bool Need(size_t n) {
    if (!ok || data.size() - pos < n) ok = false;
    return ok;
  }
  uint8_t U8() { return Need(1) ? data[pos++] : 0; }
  uint16_t U16() {
    // The high half has a statement of its own because C++ leaves the order of the operands of |
    // open, and each read moves pos.
    const uint16_t hi = U8();
    return static_cast<uint16_t>((hi << 8) | U8());
  }
  uint32_t U32() {
    const uint32_t hi = U16();
    return (hi << 16) | U16();
  }
};

}  // namespace

bool NandChip::Save(const std::string& path, std::string* error) const {
  std::string out(kMagic, sizeof kMagic);
  Put32(out, kFileVersion);
  Put32(out, G::kDies);
  Put32(out, kBlocksPerDie);
  Put32(out, kPages);
  Put32(out, kPageBytes);
  for (uint32_t b = 0; b < G::kBlocks; ++b) {
    const ArrayStore& array = ArrayOf(b);
    const BlockRecord* r = array.Block(b % kBlocksPerDie);
    if (r == nullptr) continue;
    Put8(out, kTagBlock);
    Put32(out, b);
    Put32(out, r->erases);
    for (uint32_t p = 0; p < kPages; ++p) {
      // An erased page that has programs still goes out, so that its count survives.
      if (r->page[p] == PagePool::kErased && r->programs[p] == 0) continue;
      Put8(out, kTagPage);
      Put32(out, b);
      Put8(out, static_cast<uint8_t>(p));
      Put16(out, r->programs[p]);
      PutRuns(out, m_pool.Bytes(r->page[p]));
      // The fills follow their page's record because Load checks them against the program count,
      // which it must have by then.
      if (r->zero_fills[p] == 0) continue;
      Put8(out, kTagZeroFills);
      Put32(out, b);
      Put8(out, static_cast<uint8_t>(p));
      Put16(out, r->zero_fills[p]);
    }
  }
  for (const Mark& m : m_marks) {
    Put8(out, kTagMark);
    Put32(out, m.block);
    Put8(out, m.page);
    Put16(out, m.column);
    Put8(out, m.value);
  }
  Put8(out, kTagEnd);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot write '" + path + "'";
    return false;
  }
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose stands first so that the file is closed after a short write too. It also flushes the
  // last buffered bytes, so its failure counts as a failed write.
  if (std::fclose(f) != 0 || !ok) {
    *error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

// Checks the header, then applies the records one by one up to the end tag. A refused header
// leaves the chip as it was; a record refused later leaves it wiped, with the earlier records
// applied.
bool NandChip::Load(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot read '" + path + "'";
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);

  Reader in{data};
  const auto bad = [&](const char* what) {
    *error = "'" + path + "' is no chip file: " + what;
    return false;
  };
  if (!in.Need(sizeof kMagic) || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) return bad("wrong magic");
  in.pos = sizeof kMagic;
  if (in.U32() != kFileVersion) return bad("unknown version");
  if (in.U32() != G::kDies || in.U32() != kBlocksPerDie || in.U32() != kPages || in.U32() != kPageBytes)
    return bad("other geometry");
  Wipe();
  for (;;) {
    // A read past the end gives tag 0, so ok is tested before the tag. Bytes behind the end tag
    // are ignored.
    const uint8_t tag = in.U8();
    if (!in.ok) return bad("truncated");
    if (tag == kTagEnd) return true;
    const uint32_t block = in.U32();
    if (!in.ok || block >= G::kBlocks) return bad("block out of range");
    BlockRecord& r = m_die[block / kBlocksPerDie].array.BlockForWrite(block % kBlocksPerDie);
    if (tag == kTagBlock) {
      r.erases = in.U32();
    } else if (tag == kTagPage) {
      const uint8_t page = in.U8();
      const uint16_t programs = in.U16();
      const uint16_t runs = in.U16();
      if (!in.ok || page >= kPages) return bad("page out of range");
      uint8_t bytes[kPageBytes];
      std::memset(bytes, 0xFF, sizeof bytes);
      for (uint16_t i = 0; i < runs; ++i) {
        const uint16_t column = in.U16();
        const uint16_t length = in.U16();
        // column is tested before the subtraction so that kPageBytes - column cannot wrap, and
        // Need makes sure that the file holds the bytes before they are copied.
        if (!in.ok || column >= kPageBytes || length > kPageBytes - column || !in.Need(length))
          return bad("page run out of range");
        std::memcpy(bytes + column, &data[in.pos], length);
        in.pos += length;
      }
      // A page without runs has no cells to store, just a count. The count is set after PokePage,
      // so the file's value is the one that stays.
      if (runs != 0) PokePage(block, page, bytes);
      r.programs[page] = programs;
    } else if (tag == kTagZeroFills) {
      const uint8_t page = in.U8();
      const uint16_t fills = in.U16();
      if (!in.ok || page >= kPages || fills > r.programs[page]) return bad("zero fills out of range");
      r.zero_fills[page] = fills;
    } else if (tag == kTagMark) {
      const uint8_t page = in.U8();
      const uint16_t column = in.U16();
      const uint8_t value = in.U8();
      if (!in.ok || page >= kPages || column >= kPageBytes) return bad("mark out of range");
      // Records the mark and lists its block as factory bad; it writes no cell, since the cell
      // bytes come from the page records.
      m_marks.push_back(Mark{block, column, page, value});
      m_factory_bad[block] = true;
    } else {
      return bad("unknown record");
    }
  }
}

}  // namespace sim
