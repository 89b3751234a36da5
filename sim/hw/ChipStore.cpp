#include "sim/hw/ChipStore.h"

#include <cstring>

namespace sim {
namespace {
constexpr uint32_t kPageBytes = NandGeometry::kPageBytes;

bool AllOnes(const uint8_t* bytes) {
  for (uint32_t i = 0; i < kPageBytes; ++i)
    if (bytes[i] != 0xFF) return false;
  return true;
}
}  // namespace

PagePool::PagePool() : m_entries(1), m_buckets(1024, kErased) { m_erased.fill(0xFF); }

uint64_t PagePool::Hash(const uint8_t* bytes) {
  // 64-bit words in a fixed byte order, so that the hash does not depend on the processor.
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint32_t i = 0; i < kPageBytes; i += 8) {
    uint64_t w = 0;
    for (uint32_t k = 0; k < 8; ++k) w = (w << 8) | bytes[i + k];
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
  }
  return h;
}

uint32_t PagePool::Intern(const uint8_t* bytes) {
  if (m_last != kErased && std::memcmp(Bytes(m_last), bytes, kPageBytes) == 0) {
    ++m_entries[m_last].refs;
    return m_last;
  }
  if (AllOnes(bytes)) return kErased;
  const uint64_t hash = Hash(bytes);
  for (uint32_t id = Bucket(hash); id != kErased; id = m_entries[id].next) {
    if (m_entries[id].hash == hash && std::memcmp(Bytes(id), bytes, kPageBytes) == 0) {
      ++m_entries[id].refs;
      m_last = id;
      return id;
    }
  }
  const uint32_t id = NewId();
  std::memcpy(Slot(id), bytes, kPageBytes);
  Entry& e = m_entries[id];
  e.hash = hash;
  e.refs = 1;
  uint32_t& head = Bucket(hash);
  e.next = head;
  head = id;
  m_last = id;
  if (++m_live > m_buckets.size()) Grow();
  return id;
}

uint32_t PagePool::NewId() {
  if (!m_free.empty()) {
    const uint32_t id = m_free.back();
    m_free.pop_back();
    return id;
  }
  const uint32_t id = static_cast<uint32_t>(m_entries.size());
  m_entries.emplace_back();
  if (id / kSlabPages >= m_slabs.size()) m_slabs.emplace_back(new uint8_t[size_t(kSlabPages) * kBytes]);
  return id;
}

void PagePool::Grow() {
  m_buckets.assign(m_buckets.size() * 2, kErased);
  for (uint32_t id = 1; id < m_entries.size(); ++id) {
    Entry& e = m_entries[id];
    if (e.refs == 0) continue;
    uint32_t& head = Bucket(e.hash);
    e.next = head;
    head = id;
  }
}

void PagePool::AddRef(uint32_t id) {
  if (id != kErased) ++m_entries[id].refs;
}

void PagePool::Release(uint32_t id) {
  if (id == kErased) return;
  Entry& e = m_entries[id];
  if (--e.refs != 0) return;
  Unlink(id);
  if (m_last == id) m_last = kErased;
  m_free.push_back(id);
  --m_live;
}

void PagePool::Unlink(uint32_t id) {
  Entry& e = m_entries[id];
  uint32_t* link = &Bucket(e.hash);
  while (*link != kErased && *link != id) link = &m_entries[*link].next;
  if (*link == id) *link = e.next;
  e.next = kErased;
}

BlockRecord& ArrayStore::BlockForWrite(uint32_t block) {
  std::unique_ptr<BlockRecord>& r = m_blocks[block];
  if (!r) r.reset(new BlockRecord());
  return *r;
}

void ArrayStore::SetPage(uint32_t block, uint32_t page, const uint8_t* bytes) {
  BlockRecord& r = BlockForWrite(block);
  const uint32_t id = m_pool.Intern(bytes);
  m_pool.Release(r.page[page]);
  r.page[page] = id;
}

void ArrayStore::Program(uint32_t block, uint32_t page, const uint8_t* bytes, bool zero_fill) {
  CountProgram(block, page, zero_fill);
  BlockRecord& r = *m_blocks[block];
  const uint32_t old = r.page[page];
  uint32_t id;
  if (old == PagePool::kErased) {
    id = m_pool.Intern(bytes);
  } else {
    uint8_t cells[kPageBytes];
    const uint8_t* now = m_pool.Bytes(old);
    bool same = true;
    for (uint32_t i = 0; i < kPageBytes; ++i) {
      cells[i] = static_cast<uint8_t>(now[i] & bytes[i]);
      same = same && cells[i] == now[i];
    }
    if (same) return;
    id = m_pool.Intern(cells);
  }
  m_pool.Release(old);
  r.page[page] = id;
}

void ArrayStore::CountProgram(uint32_t block, uint32_t page, bool zero_fill) {
  BlockRecord& r = BlockForWrite(block);
  if (r.programs[page] == 0xFFFF) return;  // the counts saturate together
  ++r.programs[page];
  if (zero_fill) ++r.zero_fills[page];
}

void ArrayStore::Erase(uint32_t block) {
  BlockRecord& r = BlockForWrite(block);
  for (uint32_t p = 0; p < NandGeometry::kPagesPerBlock; ++p) {
    m_pool.Release(r.page[p]);
    r.page[p] = PagePool::kErased;
    r.programs[p] = 0;
    r.zero_fills[p] = 0;
  }
  ++r.erases;
}

void ArrayStore::Clear() {
  for (std::unique_ptr<BlockRecord>& r : m_blocks) {
    if (!r) continue;
    for (uint32_t id : r->page) m_pool.Release(id);
    r.reset();
  }
}

}  // namespace sim
