// The table placement engine.
#include "bbm/TablePlacement.h"

#include "codec/ByteOrder.h"

void TableEngine::Bind(const TablePlacement& placement) {
  m_p = placement;
  Forget();
}

uint32_t TableEngine::Nth(uint32_t n) const {
  if (n >= m_p.Blocks()) return kNoBlock;
  return m_p.direction == TablePlacement::kBottomUp ? m_p.first + n : m_p.end - 1 - n;
}

void TableEngine::WriteSignature(const TablePlacement& p, uint8_t* page, bool mirror, bool swap_pairs,
                                 uint8_t version) {
  const TableSignature& sig = mirror && p.mirror.bytes != nullptr ? p.mirror : p.main;
  if (sig.bytes == nullptr) return;
  std::memcpy(page + p.sig_at, sig.bytes, sig.length);
  if (p.version_at != TablePlacement::kNoVersion) page[p.version_at] = version;
  if (!swap_pairs) return;
  for (uint32_t i = p.sig_at; i + 1 < p.sig_at + sig.length; i += 2) {
    const uint8_t a = page[i];
    page[i] = page[i + 1];
    page[i + 1] = a;
  }
}

uint32_t TableEngine::ScanPages() const {
  const uint32_t blocks = m_p.max_blocks != 0 && m_p.max_blocks < m_p.Blocks() ? m_p.max_blocks : m_p.Blocks();
  const uint64_t pages = uint64_t(blocks) * m_p.pages;
  return pages > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(pages);
}

bool TableEngine::Query(int index, uint32_t* block, uint32_t* page) const {
  if (index < 0 || m_p.pages == 0 || uint32_t(index) >= ScanPages()) return false;
  *block = Nth(uint32_t(index) / m_p.pages);
  *page = m_p.first_page + uint32_t(index) % m_p.pages;
  return true;
}

int TableEngine::QueryPage(int index, int& block, int& page) const {
  uint32_t b = 0, p = 0;
  if (!Query(index, &b, &p)) return 0;
  block = static_cast<int>(b);
  page = static_cast<int>(p);
  return 1;
}

void TableEngine::Forget() {
  for (unsigned d = 0; d < kSockets; ++d) m_found[d] = m_kept[d] = Copy();
}

void TableEngine::ReadBack(const uint16_t* cells, uint32_t words, uint32_t word_size, bool swap_pairs, uint8_t* page) {
  if (word_size == 1) {
    for (uint32_t j = 0; j < words; ++j) page[j] = static_cast<uint8_t>(cells[j] & 0xFF);
    return;
  }
  for (uint32_t j = 0; j < words; ++j) {
    if (swap_pairs)
      bytes::StoreLE16(page + 2 * j, cells[j]);
    else
      bytes::StoreBE16(page + 2 * j, cells[j]);
  }
}

int TableEngine::SignatureOf(const TablePlacement& p, const uint8_t* page) {
  const auto carries = [&](const TableSignature& sig) {
    return sig.bytes != nullptr && std::memcmp(page + p.sig_at, sig.bytes, sig.length) == 0;
  };
  if (carries(p.main)) return 1;
  if (carries(p.mirror)) return 2;
  return 0;
}

void TableEngine::KeepIn(uint8_t* const keep[kSockets], uint32_t bytes) {
  for (unsigned d = 0; d < kSockets; ++d) m_keep[d] = keep[d];
  m_keep_bytes = bytes;
}

void TableEngine::Keep(unsigned d, const uint8_t* page, uint32_t bytes, const Copy& copy) {
  if (m_keep[d] == nullptr) return;
  if (m_kept[d].block != kNoBlock && copy.version <= m_kept[d].version) return;
  std::memcpy(m_keep[d], page, bytes < m_keep_bytes ? bytes : m_keep_bytes);
  m_kept[d] = copy;
}
