// The EFS layouts.
#include "bbm/partition/EfsCore.h"

#include <cinttypes>

#include "framework/LM_Phapi.h"

namespace {
constexpr size_t kMsgBytes = 160;

// The first good block at or above p: the list position moves to the first entry at or above p first, so a walk
// that restarts above entries it has not passed still steps over every later bad block.
uint32_t NextGoodOf(const BadBlockMgr::BadBlkTable* list, uint32_t listed, uint32_t* pos, uint32_t p) {
  while (*pos < listed && list[*pos].block < p) ++*pos;
  while (*pos < listed && list[*pos].block == p) {
    ++p;
    ++*pos;
  }
  return p;
}
}  // namespace

void EfsCore::Initialize() {
  BadBlockMgr::Initialize();
  const char* file = m_layout->raises_as;
  m_efs_device_start = ParamValue({"EFS: Device Start block", kParamOptional, 0, kRangeUnchecked, 0, nullptr,
                                   m_efs_device_start});
  m_efs_image_start =
      ParamValue({"EFS: Image Start block", kParamOptional, 0, kRangeUnchecked, 0, nullptr, m_efs_image_start});
  m_efs_boot_size = ParamValue({"EFS: Boot/Code Partition Size", kParamOptional, 0, kRangeUnchecked, 0, nullptr,
                                m_efs_boot_size});
  const uint32_t device = m_efs_device_start, image = m_efs_image_start, boot = m_efs_boot_size;
  char msg[kMsgBytes] = "";
  if (image > device)
    RaiseError(kErrParam, kLineImageAboveDevice, file, "Device FS start is less than the Image FS start.");
  if (boot > device) {
    TextAppend(msg, sizeof msg,
               "Boot/Code partition (%" PRIu32 " blocks) exceeds the Device FS start (block %" PRIu32 ")", boot,
               device);
    RaiseError(kErrParam, kLineBootAboveDevice, file, msg);
  }
  if (boot > image) {
    TextAppend(msg, sizeof msg,
               "Boot/Code partition (%" PRIu32 " blocks) exceeds the Image FS start (block %" PRIu32 ")", boot,
               image);
    RaiseError(kErrParam, kLineBootAboveImage, file, msg);
  }
  m_efs_padding = device - boot;
  // The file-system run must fit on the device even without a bad block.
  const uint32_t blocks = NumBlocksProgGet();
  if (image < blocks && uint64_t(device) + (blocks - image) > m_dev_blocks) {
    TextAppend(msg, sizeof msg,
               "File system region passes the device end (image blocks %" PRIu32 "..%" PRIu32
               " from device block %" PRIu32 ", device blocks %" PRIu32 ")",
               image, blocks - 1, device, m_dev_blocks);
    RaiseError(kErrParam, kLineRunPastDevice, file, msg);
  }
  if (device >= m_dev_blocks) {
    TextAppend(msg, sizeof msg, "Device FS start (block %" PRIu32 ") lies beyond the device (%" PRIu32 " blocks)",
               device, m_dev_blocks);
    RaiseError(kErrParam, kLineDeviceBeyond, file, msg);
  }
  if (!m_block_map.Allocate(m_flashapi_p, m_dev_blocks)) {
    TextAppend(msg, sizeof msg, "No enough memory for the block map (4 x %" PRIu32 " bytes)", m_dev_blocks * 4u);
    RaiseError(kErrParam, kLineBlockMap, file, msg);
  }
  for (uint32_t b = boot; b < image; ++b) m_flashapi_p->SectorSelectSet(kSelectProgram, b, 0);
}

void EfsCore::CheckSocket(unsigned d, char* msg, size_t size) const {
  const BadBlkTable* list = BadBlkList(d);
  const uint32_t listed = BadBlkEntries(d);
  const int socket = static_cast<int>(SocketNumChange(d + 1));
  const uint32_t device = m_efs_device_start;
  if (m_layout->check == EfsLayout::kAllAgainstPadding) {
    if (listed > m_efs_padding)
      TextAppend(msg, size, "Reserved block array too small, need:%d blocks on DUT%d \n", static_cast<int>(listed),
                 socket);
    return;
  }
  uint32_t below = 0;  // listed bad blocks at or below Device
  bool start_bad = false;
  for (uint32_t i = 0; i < listed; ++i) {
    if (list[i].block <= device) ++below;
    if (list[i].block == device) start_bad = true;
  }
  if (m_layout->check == EfsLayout::kStartAndPadding && start_bad) {
    TextAppend(msg, size, "Device FS Start block is bad on DUT %d.", socket);
    return;
  }
  if (below > m_efs_padding)
    TextAppend(msg, size,
               "There are too many bad blocks before the FS start on the device need:%d blocks of padding on DUT%d \n",
               static_cast<int>(m_efs_padding), socket);
}

bool EfsCore::BadBlocksReadNotify() {
  if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
  // A socket reported already (by the base's checks or here) is out and is not reported again.
  uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    if ((active & (1u << d)) == 0) continue;
    char msg[kMsgBytes] = "";
    CheckSocket(d, msg, sizeof msg);
    if (msg[0] == '\0') continue;
    m_flashapi_p->EvtLogPost(msg);
    if (m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0) return true;
  }
  active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    if (!MapSocket(d) || (active & (1u << d)) == 0) continue;
    char msg[kMsgBytes] = "";
    TextAppend(msg, sizeof msg, "Not enough blocks for the file system region on DUT%d \n",
               static_cast<int>(SocketNumChange(d + 1)));
    m_flashapi_p->EvtLogPost(msg);
    if (m_flashapi_p->DutFailReport(AlgorithmTypes::READ, static_cast<uint8_t>(1u << d), 0, 1) == 0) return true;
  }
  return false;
}

bool EfsCore::MapSocket(unsigned d) {
  uint32_t* map = m_block_map[d];
  if (map == nullptr) return false;
  m_block_map.Clear(d);
  const BadBlkTable* list = BadBlkList(d);
  const uint32_t listed = BadBlkEntries(d);
  const uint32_t blocks = NumBlocksProgGet();
  const uint32_t device = m_efs_device_start;
  const uint32_t boot_end = m_efs_boot_size < blocks ? m_efs_boot_size : blocks;
  const uint32_t gap_end = m_efs_image_start < blocks ? m_efs_image_start : blocks;
  uint32_t pos = 0;
  uint32_t p = 0;
  // The boot region; its walk fits below Device on a socket that passed the padding check.
  for (uint32_t k = 0; k < boot_end; ++k) {
    p = NextGoodOf(list, listed, &pos, p);
    if (p >= m_dev_blocks) break;
    map[k] = p++;
  }
  if (m_layout->gap == EfsLayout::kGapWalksOn) {
    for (uint32_t k = boot_end; k < gap_end; ++k) {
      if (p < device) p = NextGoodOf(list, listed, &pos, p);
      if (p < device) {
        map[k] = p++;
      } else {
        m_flashapi_p->SectorSelectSet(kSelectErase, k, 0);
      }
    }
  }
  // The file-system region from Device, the list position from the first entry at or above it.
  p = device;
  pos = 0;
  for (uint32_t k = m_efs_image_start; k < blocks; ++k) {
    p = NextGoodOf(list, listed, &pos, p);
    if (p >= m_dev_blocks) return true;
    map[k] = p++;
  }
  return false;
}
