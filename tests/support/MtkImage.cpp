#include "MtkImage.h"

#include <cstring>

namespace mtk {
namespace {

constexpr uint32_t kMain = job::kMainBytes;
constexpr uint32_t kPpb = job::kPages;

void Put32(uint8_t* p, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

unsigned BitOf(const uint8_t* data, uint32_t byte, unsigned bit) { return (data[byte] >> bit) & 1u; }

// Row parity k (even: bytes whose index has bit k clear) and column parity j (even: bits whose position has bit
// j clear) over n bytes, one bit at a time.
unsigned Row(const uint8_t* data, uint32_t n, unsigned k, bool odd) {
  unsigned x = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (((i >> k) & 1u) == (odd ? 1u : 0u))
      for (unsigned b = 0; b < 8; ++b) x ^= BitOf(data, i, b);
  return x;
}
unsigned Column(const uint8_t* data, uint32_t n, unsigned j, bool odd) {
  unsigned x = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (unsigned b = 0; b < 8; ++b)
      if (((b >> j) & 1u) == (odd ? 1u : 0u)) x ^= BitOf(data, i, b);
  return x;
}

// The 11- or 7-bit half of a version 2 code: rows from `rows - 1` down to 0, then columns 2, 1, 0.
uint32_t V2Half(const uint8_t* data, uint32_t n, unsigned rows, bool odd) {
  uint32_t v = 0;
  for (unsigned k = rows; k-- > 0;) v = v << 1 | Row(data, n, k, odd);
  for (unsigned j = 3; j-- > 0;) v = v << 1 | Column(data, n, j, odd);
  return v;
}

}  // namespace

uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// ---- Layout ----

Params Layout::ToParams() const {
  Params out;
  for (uint32_t i = 0; i < 16; ++i) {
    const Part p = At(i);
    const std::string n = prefix + std::to_string(i + 1) + " ";
    out.emplace_back(n + "Start", p.start);
    out.emplace_back(n + "Size", p.size);
    out.emplace_back(n + "CodeFlag", p.code_flag);
    out.emplace_back(n + flag_name, p.flag);
    if (max_blocks) out.emplace_back(n + "Max blocks", p.max_blocks);
  }
  if (version) out.emplace_back("Version", *version);
  if (features) out.emplace_back("Feature set", *features);
  return out;
}

uint32_t Layout::FsIndex() const {
  for (uint32_t i = 0; i < 16; ++i)
    if (At(i).code_flag == 0) return i;
  return 16;
}

uint32_t Layout::Logical() const {
  if (!HasFs()) return 0;
  return max_blocks ? At(FsIndex()).max_blocks : At(FsIndex()).flag;
}

Layout FileTrans(std::vector<Part> parts) {
  Layout l;
  l.parts = std::move(parts);
  for (uint32_t i = static_cast<uint32_t>(l.parts.size()); i < 16; ++i) l.parts.push_back(Part{});
  return l;
}

Layout Fdm45(std::vector<Part> parts, uint32_t version, uint32_t features) {
  Layout l = FileTrans(std::move(parts));
  l.flag_name = "MRFlag";
  l.max_blocks = true;
  l.version = version;
  l.features = features;
  return l;
}

job::Image BuildImage(const Layout& layout, const std::vector<uint32_t>& placement, uint32_t extra_blocks) {
  // Without a file system the image ends behind the last code partition.
  uint32_t table = layout.TableBlock();
  if (!layout.HasFs()) {
    table = 0;
    for (const Part& p : layout.parts)
      if (p.start != kNone && p.start + p.size > table) table = p.start + p.size;
  }
  const uint32_t table_blocks = static_cast<uint32_t>((placement.size() * 4 + job::kBlockBytes - 1) / job::kBlockBytes);
  job::Image image(0, table + (table_blocks != 0 ? table_blocks : 1) + extra_blocks);
  for (size_t k = 0; k < placement.size(); ++k)
    for (unsigned i = 0; i < 4; ++i) {
      const uint64_t at = uint64_t(table) * job::kBlockBytes + 4 * k + i;
      const uint32_t blk = static_cast<uint32_t>(at / job::kBlockBytes);
      const uint32_t in_block = static_cast<uint32_t>(at % job::kBlockBytes);
      image.Byte(blk, in_block / job::kPageBytes, in_block % job::kPageBytes,
                 static_cast<uint8_t>(placement[k] >> (8 * i)));
    }
  return image;
}

// ---- The model of the placement ----

Placed Place(const Layout& layout, const std::vector<uint32_t>& placement, const std::set<uint32_t>& bad) {
  const uint32_t n = layout.dev_blocks, fs = layout.FsStart();
  Placed out;
  out.map.assign(n, kNone);
  const auto good_from = [&](uint64_t b) {
    while (b < n && bad.count(static_cast<uint32_t>(b)) != 0) ++b;
    return b;
  };
  const auto in_code_part = [&](uint32_t b) {
    for (uint32_t i = 0; i < layout.FsIndex() && i < 16; ++i) {
      const Part p = layout.At(i);
      if (p.start != kNone && b >= p.start && b - p.start < p.size) return true;
    }
    return false;
  };
  // The code area: the good blocks from 0, up to the first partition placed by its budget.
  uint32_t x = 2, y = 2;
  if (layout.Fota()) {
    const uint32_t code = layout.FsIndex() > 2 ? layout.FsIndex() : 2;
    while (x < code && layout.At(x).code_flag == 1) ++x;
    while (y < x && layout.At(y).max_blocks == 0) ++y;
  }
  const bool budgets = layout.Fota() && y < x;
  const uint32_t skip_end = budgets ? layout.At(y).start : fs;
  uint64_t p = 0;
  for (uint32_t l = 0; l < skip_end; ++l, ++p) {
    p = good_from(p);
    if (p < fs) {
      out.map[l] = static_cast<uint32_t>(p);
    } else if (in_code_part(l)) {
      out.failed = true;
      return out;
    }
  }
  if (budgets) {
    for (uint32_t u = y; u < x; ++u) {
      const Part prev = layout.At(u - 1), part = layout.At(u);
      const uint32_t first = out.map[prev.start], last = out.map[prev.start + prev.size - 1];
      const uint64_t base = prev.max_blocks != 0 ? uint64_t(first) + prev.max_blocks : uint64_t(last) + 1;
      if (last >= base) {
        out.failed = true;
        return out;
      }
      if (u == y)
        for (uint32_t l = 0; l < part.start; ++l)
          if (out.map[l] != kNone && out.map[l] >= base) out.map[l] = kNone;
      uint64_t q = base;
      for (uint32_t k = 0; k < part.size; ++k, ++q) {
        q = good_from(q);
        if (q >= fs) {
          out.failed = true;
          return out;
        }
        out.map[part.start + k] = static_cast<uint32_t>(q);
      }
    }
  }
  if (!layout.HasFs()) return out;
  // The regions: the pattern block on the first good block, the data blocks after it in the order they come.
  const uint32_t regions = layout.Regions(), logical = layout.Logical();
  std::vector<int64_t> slots_up_to(regions);
  int64_t slots = 0;
  for (uint32_t r = 0; r < regions; ++r) {
    uint32_t b = 0;
    for (uint32_t k = 0; k < kRegionBlocks; ++k) b += bad.count(fs + kRegionBlocks * r + k) != 0 ? 1 : 0;
    out.region_bad.push_back(b);
    slots += int64_t(kRegionSlots) - b;
    slots_up_to[r] = slots;
  }
  std::set<uint32_t> taken;
  for (uint32_t r = 0; r < regions; ++r) {
    const uint64_t g = good_from(fs + kRegionBlocks * r);
    if (g >= fs + kRegionBlocks * (r + 1)) {
      out.failed = true;
      return out;
    }
    out.map[layout.PatternLog(r)] = static_cast<uint32_t>(g);
    taken.insert(static_cast<uint32_t>(g));
  }
  // Block k goes to the c-th good block after the pattern block of its region; c starts again from 1 when a
  // block goes to a higher region than the one before and otherwise counts on.
  uint32_t current = 0, c = 0;
  for (uint32_t k = 0; k < logical; ++k) {
    uint32_t r = 0;
    while (r < regions && slots_up_to[r] <= int64_t(placement[k])) ++r;
    if (r == regions) {
      out.failed = true;
      return out;
    }
    c = r > current ? 1 : c + 1;
    current = r;
    uint64_t g = fs + kRegionBlocks * r;
    for (uint32_t good = 0;; ++g) {
      g = good_from(g);
      if (good++ == c) break;
    }
    if (g >= fs + kRegionBlocks * (r + 1) || !taken.insert(static_cast<uint32_t>(g)).second) {
      out.failed = true;
      return out;
    }
    out.map[fs + k] = static_cast<uint32_t>(g);
  }
  return out;
}

// ---- Spare codes ----

Bytes V1Code(const uint8_t* sector) {
  unsigned e[2] = {0, 0}, o[2] = {0, 0};  // bytes 0..1 and 2..3 before packing
  for (unsigned j = 0; j < 3; ++j) {
    e[0] |= Column(sector, 512, j, false) << j;
    o[0] |= Column(sector, 512, j, true) << j;
  }
  for (unsigned k = 0; k < 9; ++k) {
    const unsigned byte = k < 5 ? 0 : 1, bit = k < 5 ? 3 + k : k - 5;
    e[byte] |= Row(sector, 512, k, false) << bit;
    o[byte] |= Row(sector, 512, k, true) << bit;
  }
  return {static_cast<uint8_t>(e[0]), static_cast<uint8_t>(e[1]), static_cast<uint8_t>(o[0]),
          static_cast<uint8_t>(o[1])};
}

Bytes V2Code256(const uint8_t* data) {
  const uint32_t v = (~V2Half(data, 256, 8, false) & 0x7FFu) << 12 | (~V2Half(data, 256, 8, true) & 0x7FFu);
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes V2Code8(const uint8_t* data) {
  return {static_cast<uint8_t>(~V2Half(data, 8, 4, false) & 0x7Fu),
          static_cast<uint8_t>(~V2Half(data, 8, 4, true) & 0x7Fu)};
}

uint16_t SpareSum(const uint8_t* spare) {
  uint32_t sum = 0;
  for (unsigned w = 0; w < 31; ++w) sum += ReadLE16(spare + 2 * w);
  return static_cast<uint16_t>(sum);
}

void PutSpare(uint8_t* page, int version, bool pattern, uint32_t value) {
  uint8_t* spare = page + kMain;
  const auto put = [](uint8_t* at, const Bytes& b) { std::memcpy(at, b.data(), b.size()); };
  if (version == 2) {
    for (unsigned i = 0; i < (pattern ? 2u : 4u); ++i) {
      uint8_t* s = spare + 16 * i;
      put(s + 8, V2Code256(page + 512 * i));
      put(s + 11, V2Code256(page + 512 * i + 256));
      if (pattern) put(s + 14, V2Code8(s));
    }
    return;
  }
  if (pattern) {
    Put32(spare + 4, value);
    put(spare + 8, V1Code(page));
    put(spare + 24, V1Code(page + 512));
    return;
  }
  for (unsigned i = 0; i < 4; ++i) put(spare + 44 + 4 * i, V1Code(page + 512 * i));
  Put16(spare + 62, SpareSum(spare));
}

// ---- Pages ----

void PutBootHeader(uint8_t* page, const std::array<uint32_t, 6>& entries) {
  for (unsigned g = 0; g < 8; ++g)
    for (unsigned u = 0; u < 6; ++u) Put16(page + 50 + 64 * g + 2 * u, entries[u]);
}

void PutPartitionTable(uint8_t* page, const TableForm& form, const Layout& layout, const std::vector<uint32_t>& map) {
  const uint32_t c = layout.C();
  for (uint32_t k = 0; k < 10; ++k) {
    const uint32_t u = form.first + k;
    const Part p = layout.At(u);
    uint8_t* rec = page + 8 + 16 * k;
    Put32(rec, u < c && p.start != kNone ? map[p.start] : 0);
    if (p.flag == 1) std::memcpy(rec + 4, "ENFB", 4);
    if (p.flag == 2 && form.resb) std::memcpy(rec + 4, "RESB", 4);
  }
  const uint32_t count = c - form.first;
  if (form.count_bytes == 4)
    Put32(page + 160, count);
  else
    Put16(page + 160, count);
}

void PutCodeMap(uint8_t* page, const std::vector<uint32_t>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) Put32(page + 4 * i, entries[i]);
}

void PutPattern(uint8_t* page, uint32_t value) {
  Put32(page + 64, value);
  Put32(page + 320, value);
}

void PutFotaHeader(uint8_t* page) { std::memcpy(page, "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31); }

void PutSuperBlockTable(uint8_t* page, const Layout& layout, const std::vector<uint32_t>& map) {
  const uint32_t c = layout.C();
  Put32(page + 4, c - 2);
  for (uint32_t u = 2; u < 16; ++u) {
    uint8_t* rec = page + (u < 12 ? 8 + 12 * (u - 2) : 144 + 12 * (u - 12));
    const Part p = layout.At(u);
    uint32_t first = 0, last = 0, reserve = 0;
    if (u < c && p.start != kNone) {
      first = map[p.start];
      last = map[p.start + p.size - 1];
      reserve = p.max_blocks != 0 ? first + p.max_blocks - 1 : last;
    }
    Put32(rec, first);
    Put32(rec + 4, last);
    Put32(rec + 8, reserve);
  }
  std::memset(page + 128, 0xFF, 16);
  std::memset(page + 192, 0, 268 - 192);
  uint32_t sum = 0;
  for (unsigned w = 0; w < 67; ++w) sum += ReadLE32(page + 4 * w);
  Put32(page + 268, sum);
}

std::optional<Bytes> ExpectedPage(const Layout& layout, const Placed& placed, uint32_t blk, uint32_t page,
                                  const uint8_t* image_page) {
  const std::vector<uint32_t>& map = placed.map;
  Bytes out(image_page, image_page + job::kPageBytes);
  const int version = layout.SpareVersion();
  const uint32_t fs = layout.FsStart(), c = layout.C();
  const uint32_t code_parts = layout.FsIndex();
  if (blk == 0 && page == 0) {
    std::array<uint32_t, 6> entries{};
    for (uint32_t u = 1; u <= 6; ++u) entries[u - 1] = u < layout.At(0).size ? map[u] : 0;
    PutBootHeader(out.data(), entries);
    PutSpare(out.data(), version, false, 0);
    return out;
  }
  if (blk < fs) {
    const bool second = code_parts > 1 && blk == layout.At(1).start;
    if (layout.Fota() && second && page <= 2) {
      if (page == 0) {
        PutFotaHeader(out.data());
        return out;
      }
      if (page == 1)
        PutSuperBlockTable(out.data(), layout, map);
      else
        PutPartitionTable(out.data(), TableForm{2, 4, true}, layout, map);
      PutSpare(out.data(), version, false, 0);
      return out;
    }
    if (!layout.Fota() && second && page == kPpb - 1) {
      PutPartitionTable(out.data(), TableForm{1, static_cast<uint8_t>(layout.max_blocks ? 4 : 2), layout.max_blocks},
                        layout, map);
      PutSpare(out.data(), version, false, 0);
      return out;
    }
    for (uint32_t u = 0; u < c; ++u) {
      const Part p = layout.At(u);
      if (p.start != blk) continue;
      const uint32_t q = kMain / 4, lo = page * q;
      if (p.flag != 1 || p.code_flag != 1 || p.size < lo) return std::nullopt;
      std::vector<uint32_t> entries;
      for (uint32_t i = 0; i < q && lo + i < p.size; ++i) entries.push_back(map[p.start + 1 + lo + i]);
      PutCodeMap(out.data(), entries);
      PutSpare(out.data(), version, false, 0);
      return out;
    }
    return std::nullopt;
  }
  if (page != 0 || blk < layout.PatternLog(0) || blk >= layout.TableBlock()) return std::nullopt;
  const uint32_t e = placed.region_bad[blk - layout.PatternLog(0)] + 12;
  PutPattern(out.data(), e);
  PutSpare(out.data(), version, true, e);
  return out;
}

// ---- Reading ----

std::array<std::array<uint16_t, 6>, 8> ReadBootHeader(const uint8_t* page) {
  std::array<std::array<uint16_t, 6>, 8> out{};
  for (unsigned g = 0; g < 8; ++g)
    for (unsigned u = 0; u < 6; ++u) out[g][u] = ReadLE16(page + 50 + 64 * g + 2 * u);
  return out;
}

std::vector<TableRecord> ReadTableRecords(const uint8_t* page) {
  std::vector<TableRecord> out;
  for (unsigned k = 0; k < 10; ++k)
    out.push_back({ReadLE32(page + 8 + 16 * k), std::string(reinterpret_cast<const char*>(page + 12 + 16 * k), 4)});
  return out;
}

// ---- The WCT layout ----

Params Wct::ToParams() const {
  Params out = {{"FMD Version", fmd}, {"ECC Version", ecc}, {"Feature set", features}, {"Map Table Offset", map_table}};
  if (Mode() == 1) {
    out.emplace_back("Ex-Header Block", ex_block);
    out.emplace_back("Ex-Header Addr", ex_addr);
  } else {
    out.emplace_back("FielSystem Start Block", fs_start);
    if (fs_start != kNone) {
      out.emplace_back("FielSystem Start Physical Block", fs_phys);
      out.emplace_back("FileSystem Physical number of Blocks", fs_phys_blocks);
    }
  }
  out.emplace_back("Max Partitions", static_cast<uint32_t>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string n = "MTK Partition " + std::to_string(i) + " ";
    out.emplace_back(n + "Start", parts[i].start);
    out.emplace_back(n + "Size", parts[i].size);
    out.emplace_back(n + "Attribute", parts[i].attr);
    out.emplace_back(n + "Max Blks", parts[i].max_blocks);
  }
  return out;
}

uint32_t Wct::C() const {
  if (Mode() != 1) return static_cast<uint32_t>(parts.size());
  for (uint32_t i = 0; i < parts.size(); ++i)
    if ((parts[i].attr & 0x04u) != 0) return i;
  return 0;
}

uint32_t Wct::FsStartL() const {
  if (Mode() == 1) return P(C()).start;
  return fs_start != kNone ? fs_start : dev_blocks;
}

namespace {
void PutImageByte(job::Image& image, uint64_t at, uint8_t v) {
  const uint32_t blk = static_cast<uint32_t>(at / job::kBlockBytes);
  const uint32_t in_block = static_cast<uint32_t>(at % job::kBlockBytes);
  image.Byte(blk, in_block / job::kPageBytes, in_block % job::kPageBytes, v);
}
void PutImageWord(job::Image& image, uint64_t at, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) PutImageByte(image, at + i, static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

job::Image WctFmd4Image(const Wct& layout, uint32_t blocks, const std::vector<uint32_t>& values) {
  job::Image image(0, blocks);
  PutImageWord(image, layout.map_table, static_cast<uint32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) PutImageWord(image, layout.map_table + 4 + 4 * uint64_t(i), values[i]);
  return image;
}

void PutWctMapTable(job::Image& image, uint32_t map_table, const std::vector<uint32_t>& entries) {
  for (size_t i = 0; i < entries.size(); ++i)
    for (unsigned b = 0; b < 4; ++b) {
      const uint64_t a = map_table + 4 + 4 * uint64_t(i) + b;
      PutImageByte(image, a + (a / kMain) * (job::kPageBytes - kMain), static_cast<uint8_t>(entries[i] >> (8 * b)));
    }
}

void PutWctRegion(job::Image& image, const WctRegion& region) {
  const uint64_t at = region.first * job::kBlockBytes;
  const uint32_t words[12] = {region.map_offset, region.groups, static_cast<uint32_t>(region.entries.size()),
                              region.data_num, 0, region.reserved_start, 0, region.table_size, 0, 0, 0, 0};
  for (unsigned w = 0; w < 12; ++w) PutImageWord(image, at + 4 * w, words[w]);
  for (size_t j = 0; j < region.entries.size(); ++j) PutImageWord(image, at + 48 + 4 * j, region.entries[j]);
}

WctPlaced WctPlaceFmd4(const Wct& layout, const std::vector<uint32_t>& values, const std::set<uint32_t>& bad) {
  const uint32_t n = layout.dev_blocks, h = layout.H(), c = layout.C(), fs = layout.FsStartL();
  WctPlaced out;
  out.map.assign(n, kNone);
  // The good blocks in order: the k-th good block from 0.
  std::vector<uint32_t> good;
  for (uint32_t b = 0; b < n; ++b)
    if (bad.count(b) == 0) good.push_back(b);
  const auto good_from = [&](uint32_t b) {
    while (bad.count(b) != 0) ++b;
    return b;
  };
  uint32_t p = c;
  if (layout.Mode() == 2)
    for (p = 2; p < c && layout.P(p).max_blocks == 0;) ++p;
  const uint32_t e = p < c ? layout.P(p).start : fs;
  for (uint32_t l = h; l < e; ++l) out.map[l] = good[l - h];
  for (uint32_t q = p; q < c; ++q) {
    const WctPart prev = layout.P(q - 1), part = layout.P(q);
    uint32_t cand =
        prev.max_blocks != 0 ? out.map[prev.start] + prev.max_blocks : out.map[prev.start + prev.size - 1] + 1;
    for (uint32_t k = 0; k < part.size; ++k, ++cand) out.map[part.start + k] = cand = good_from(cand);
  }
  if (layout.fs_start == kNone) return out;
  const uint32_t regions = layout.fs_phys_blocks / kRegionBlocks, logical = static_cast<uint32_t>(values.size());
  out.logical = logical;
  std::vector<int64_t> capacity;
  int64_t sum = 0;
  for (uint32_t r = 0; r < regions; ++r) {
    uint32_t b = 0;
    for (uint32_t k = 0; k < kRegionBlocks; ++k) b += bad.count(layout.fs_phys + kRegionBlocks * r + k) != 0;
    out.region_bad.push_back(b);
    capacity.push_back(sum += int64_t(kRegionSlots) - b);
    out.map[fs + logical + r] = good_from(layout.fs_phys + kRegionBlocks * r);
  }
  // The data blocks of a region: its good blocks after the pattern block, in the order the blocks come.
  std::vector<uint32_t> next(regions, 0);
  for (uint32_t i = 0; i < logical; ++i) {
    uint32_t r = 0;
    while (capacity[r] <= int64_t(values[i])) ++r;
    uint32_t b = out.map[fs + logical + r];
    for (uint32_t k = 0; k <= next[r]; ++k) b = good_from(b + 1);
    ++next[r];
    out.map[fs + i] = b;
  }
  return out;
}

void PutWctSpare(uint8_t* page, int version, bool special, bool with_value, uint32_t value) {
  if (!special) {
    PutSpare(page, version, false, 0);
    return;
  }
  uint8_t* spare = page + kMain;
  for (unsigned i = 0; i < 4; ++i) {
    uint8_t* s = spare + 16 * i;
    if (version == 2) {
      const Bytes lo = V2Code256(page + 512 * i), hi = V2Code256(page + 512 * i + 256);
      std::memcpy(s + 8, lo.data(), 3);
      std::memcpy(s + 11, hi.data(), 3);
      const Bytes c8 = V2Code8(s);
      std::memcpy(s + 14, c8.data(), 2);
    } else {
      const Bytes code = V1Code(page + 512 * i);
      std::memcpy(s + 8, code.data(), 4);
    }
  }
  if (version != 2 && with_value) Put32(spare + 4, value);
}

void PutWctBootHeader(uint8_t* page, const Wct& layout, const std::vector<uint32_t>& t) {
  std::array<uint32_t, 6> entries{};
  const uint32_t below = layout.C() > 1 ? layout.P(1).start : layout.H() + layout.P(0).size;
  for (uint32_t i = 0; i < 6; ++i) {
    const uint32_t l = layout.H() + 1 + i;
    entries[i] = l < below ? (t[l] & 0xFFFFu) : 0;
  }
  PutBootHeader(page, entries);
}

void PutWctList(uint8_t* page, const Wct& layout, const std::vector<uint32_t>& t) {
  const uint32_t c = layout.C(), mode = layout.Mode();
  const uint32_t q0 = mode == 3 ? 1 : 2, end = layout.UImage() ? c - 1 : c;
  uint32_t first_record = 0;
  bool first_set = false;
  for (uint32_t r = 0; r < 10; ++r) {
    const uint32_t q = q0 + r;
    const WctPart p = layout.P(q);
    uint8_t* rec = page + 8 + 16 * r;
    const uint32_t value = q < end ? t[p.start] : 0;
    Put32(rec, mode == 1 && r == 0 ? 0 : value);
    if (q < layout.parts.size()) {
      if (p.attr & 1u)
        std::memcpy(rec + 4, "ENFB", 4);
      else if (p.attr & 2u)
        std::memcpy(rec + 4, "RESB", 4);
    }
    if (q < end && (p.attr & 8u) && !(mode == 1 && r == 0)) {
      first_record = value;
      first_set = true;
    }
  }
  if (first_set) Put32(page + 8, first_record);
  Put32(page + 160, mode == 3 ? c - 1 : mode == 2 ? c - 2 : c - (layout.UImage() ? 3 : 2));
}

void PutWctSuperBlock(uint8_t* page, const Wct& layout, const std::vector<uint32_t>& t) {
  const uint32_t c = layout.C(), mode = layout.Mode();
  const uint32_t q0 = mode == 1 ? 3 : 2, end = layout.UImage() ? c - 1 : c;
  Put32(page + 4, mode == 1 ? c - (layout.UImage() ? 4 : 3) : c - 2);
  for (uint32_t s = 0; s < 14; ++s) {
    uint8_t* slot = page + (s < 10 ? 8 + 12 * s : 144 + 12 * (s - 10));
    const uint32_t q = q0 + s;
    const WctPart p = layout.P(q);
    const bool listed = q < end;
    const uint32_t first = listed ? t[p.start] : 0, last = listed ? t[p.start + p.size - 1] : 0;
    Put32(slot, first);
    Put32(slot + 4, last);
    Put32(slot + 8, listed ? (p.max_blocks != 0 ? first + p.max_blocks - 1 : last) : 0);
  }
  std::memset(page + 128, 0xFF, 16);
  const WctPart u = layout.P(c - 1);
  if (u.attr & 0x10u) {
    Put32(page + 128, t[u.start]);
    Put32(page + 132, t[u.start + u.size - 1]);
  }
  std::memset(page + 192, 0, 268 - 192);
  uint32_t sum = 0;
  for (unsigned w = 0; w < 67; ++w) sum += ReadLE32(page + 4 * w);
  Put32(page + 268, sum);
}

std::optional<Bytes> WctExpectedPage(const Wct& layout, const WctPlaced& placed, uint32_t blk, uint32_t page,
                                     const job::Image& image) {
  const std::vector<uint32_t>& t = placed.map;
  const int version = layout.ecc == 2 ? 2 : 1;
  const uint32_t c = layout.C(), mode = layout.Mode(), fs = layout.FsStartL();
  Bytes out(image.Page(blk, page), image.Page(blk, page) + job::kPageBytes);
  const auto normal = [&]() {
    PutSpare(out.data(), version, false, 0);
    return std::optional<Bytes>(out);
  };
  if (blk == layout.H() && page == 0) {
    PutWctBootHeader(out.data(), layout, t);
    return normal();
  }
  if (blk < fs) {
    if (mode == 3 && c > 1 && blk == layout.P(1).start && page == kPpb - 1) {
      PutWctList(out.data(), layout, t);
      return normal();
    }
    if (mode == 2 && blk == layout.P(1).start) {
      if (page == 0) {
        PutFotaHeader(out.data());
        return out;
      }
      if (page == 1) PutWctSuperBlock(out.data(), layout, t);
      if (page == 2) PutWctList(out.data(), layout, t);
      if (page == 1 || page == 2) return normal();
      return std::nullopt;
    }
    for (uint32_t q = mode == 3 ? 2 : 3; q < c; ++q) {
      const WctPart p = layout.P(q);
      if (p.start != blk) continue;
      const uint32_t e = kMain / 4, a = page * e;
      if (!(p.attr & 1u) || a > p.size) return std::nullopt;
      for (uint32_t k = 0; k < e && a + k < p.size; ++k) Put32(out.data() + 4 * k, t[p.start + 1 + a + k]);
      return normal();
    }
    return std::nullopt;
  }
  // The pattern pages: the page before the map table with the region's bad blocks + 12, a special spare.
  const uint32_t pattern = fs + placed.logical;
  if (layout.fs_start == kNone || page != 0 || blk < pattern || blk - pattern >= placed.region_bad.size())
    return std::nullopt;
  const uint8_t* before = image.Bytes().data() + layout.map_table - job::kPageBytes;
  out.assign(before, before + job::kPageBytes);
  const uint32_t e = placed.region_bad[blk - pattern] + 12;
  PutPattern(out.data(), e);
  PutWctSpare(out.data(), version, true, true, e);
  return out;
}

}  // namespace mtk
