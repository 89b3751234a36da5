// The GBBM v2.2 SMD-image layout: parameters, control sectors and special-block pages.
#include "bbm/samsung/Gbbm22Smd.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
constexpr BadBlockMgr::ParamRecord kNumOfPartEntry{
    "NumOfPartEntry",  BadBlockMgr::kParamMissing, Gbbm22Smd::kLinePartCount, BadBlockMgr::kRangeInvalidSetting,
    Gbbm22Smd::kLinePartCountRange, "; at most 31 partitions"};
constexpr BadBlockMgr::ParamRecord kEpiaId{"EPIAID", BadBlockMgr::kParamMissing, Gbbm22Smd::kLineEpiaId};
constexpr BadBlockMgr::ParamRecord kEpiaSize{"EPIASize", BadBlockMgr::kParamMissing, Gbbm22Smd::kLineEpiaSize};
constexpr const char* kEpiaInf[2] = {"EPIAInf1", "EPIAInf2"};
constexpr const char* kPartFields[4] = {"ID", "Attribute", "Start", "Length"};

void LargeSpare(uint8_t* spare, const uint8_t*) { rba::WriteGbbmSpareLarge(spare); }

constexpr Gbbm22Control::Layout kLayout{4, Gbbm22Smd::kMapLimit, rba::kSecondLpcb, rba::kXsrVersion22, LargeSpare};
}  // namespace

void Gbbm22Smd::Initialize() {
  InitializePartInfo();
  m_blk_bad_max = m_control.ReadReserve();
  BadBlockMgr::Initialize();
  m_control.TakeWorkAreaBuffers();
  m_control.ReadAreas();
  ReadEpia();
  m_control.CheckAreas();
  m_control.SelectSpecialBlocks();
}

void Gbbm22Smd::InitializePartInfo() {
  const uint32_t count = ParamValue(kNumOfPartEntry, rba::kXsrEntries);
  rba::XsrPartInfoEntry* parts = m_control.Parts();
  for (uint32_t n = 0; n < count; ++n) {
    uint32_t* fields[4] = {&parts[n].id, &parts[n].attr, &parts[n].start, &parts[n].length};
    for (uint32_t f = 0; f < 4; ++f) {
      char name[40] = "";
      std::snprintf(name, sizeof name, "Partition %" PRIu32 " %s", n + 1, kPartFields[f]);
      *fields[f] = ParamValue(ParamRecord{name, kParamMissing, kLinePartition});
    }
  }
  m_control.SetPartCount(count);
}

void Gbbm22Smd::ReadEpia() {
  const uint32_t id = ParamValue(kEpiaId);
  const uint32_t size = ParamValue(kEpiaSize);
  // Each field holds its text, cut at 252 bytes, its terminating 0 when shorter, 0xFF behind; a text the host
  // does not have leaves the field 0xFF.
  uint8_t texts[2 * rba::kEpiaTextBytes];
  std::memset(texts, 0xFF, sizeof texts);
  for (uint32_t t = 0; t < 2; ++t) {
    char buf[kParamTextBufSize];
    std::memset(buf, 0, sizeof buf);
    char* text = buf;
    if (m_flashapi_p == nullptr || !m_flashapi_p->ParamTextGet(kEpiaInf[t], &text) || text == nullptr) continue;
    const size_t len = strnlen(text, kParamTextBufSize - 1);
    uint8_t* field = texts + t * rba::kEpiaTextBytes;
    const size_t n = len < rba::kEpiaTextBytes ? len : rba::kEpiaTextBytes;
    std::memcpy(field, text, n);
    if (n < rba::kEpiaTextBytes) field[n] = 0;
  }
  m_control.SetEpia(id, size, texts);
}

bool Gbbm22Smd::PCBBufferGenerate() { return m_control.Generate(m_bad_blk_list, kLayout); }

int Gbbm22Smd::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) {
  m_control.CheckPage(blk, page);
  const uint32_t first = m_control.DataBlocks();
  if (blk < first) return BadBlockMgr::PageDataGet(blk, page, mode, data, info);
  m_control.RequireFourSectorPage(kLinePageDev, kLinePageDefined);
  const uint32_t k = blk - first;
  mode = k <= rba::kSecondBlank ? DATA_MODE_SHARED : DATA_MODE_PER_SOCKET;
  if (k <= rba::kSecondBlank || k == rba::kSecondLpcb || page >= 2) {
    for (unsigned d = 0; d < kSockets; ++d) data[d] = m_control.Blank();
    return 0;
  }
  using C = Gbbm22Control;
  for (unsigned d = 0; d < kSockets; ++d) {
    const uint8_t* s[4];
    if (page == 1) {
      const C::Kind map = k == rba::kFirstLpcb ? C::kLockedMap : C::kUnlockedMap;
      s[0] = s[1] = m_control.Sector(d, map, 0);
      s[2] = s[3] = m_control.Sector(d, map, 1);
    } else {
      const C::Kind head = k == rba::kFirstUpcb ? C::kUlockpch : k == rba::kSecondUpcb ? C::kUlockpch2 : C::kLockpchd;
      s[0] = s[1] = m_control.Sector(d, head);
      s[2] = s[3] = m_control.Sector(d, k == rba::kFirstLpcb ? C::kXsrParti : C::kEpia);
    }
    data[d] = m_control.CodedPage(d, s, rba::WriteGbbm22Chunk);
  }
  return 0;
}
