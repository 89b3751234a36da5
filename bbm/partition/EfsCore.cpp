// The EFS layouts.
#include "bbm/partition/EfsCore.h"

#include <cinttypes>

#include "framework/LM_Phapi.h"

namespace {
constexpr size_t kMsgBytes = 160;
}  // namespace

void EfsCore::Initialize() {
  BadBlockMgr::Initialize();
  const char* file = m_layout->scheme->file;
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
  const uint32_t listed = BadBlkEntries(d);
  const int socket = static_cast<int>(SocketNumChange(d + 1));
  const uint32_t device = m_efs_device_start;
  if (m_layout->check == EfsLayout::kAllAgainstPadding) {
    if (listed > m_efs_padding)
      TextAppend(msg, size, "Reserved block array too small, need:%d blocks on DUT%d \n", static_cast<int>(listed),
                 socket);
    return;
  }
  const uint32_t below = ListedIn(d, 0, device) + (Listed(d, device) ? 1 : 0);  // at or below Device
  if (m_layout->check == EfsLayout::kStartAndPadding && Listed(d, device)) {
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
  const uint16_t active = ActiveDUTMaskGet();
  for (unsigned d = 0; d < kSockets; ++d) {
    if ((active & (1u << d)) == 0) continue;
    char msg[kMsgBytes] = "";
    CheckSocket(d, msg, sizeof msg);
    if (msg[0] != '\0' && FailSocket(d, msg)) return true;
  }
  for (unsigned d = 0; d < kSockets; ++d)
    if (MapSocket(d) && FailSocketF(d, SocketFailure(), "Not enough blocks for the file system region on DUT%d \n",
                                    static_cast<int>(SocketNumChange(d + 1))))
      return true;
  return false;
}

bool EfsCore::MapSocket(unsigned d) {
  uint32_t* map = m_block_map[d];
  if (map == nullptr) return false;
  m_block_map.Clear(d);
  const uint32_t blocks = NumBlocksProgGet();
  const uint32_t device = m_efs_device_start;
  const uint32_t boot_end = m_efs_boot_size < blocks ? m_efs_boot_size : blocks;
  const uint32_t gap_end = m_efs_image_start < blocks ? m_efs_image_start : blocks;
  uint32_t p = 0;
  // The boot region; its walk fits below Device on a socket that passed the padding check.
  for (uint32_t k = 0; k < boot_end; ++k) {
    p = NextGood(d, p, m_dev_blocks);
    if (p == kNoBlock) break;
    map[k] = p++;
  }
  if (m_layout->gap == EfsLayout::kGapWalksOn) {
    for (uint32_t k = boot_end; k < gap_end; ++k) {
      if (p < device) p = NextGood(d, p, device);
      if (p < device) {
        map[k] = p++;
      } else {
        m_flashapi_p->SectorSelectSet(kSelectErase, k, 0);
      }
    }
  }
  // The file-system region from Device.
  p = device;
  for (uint32_t k = m_efs_image_start; k < blocks; ++k) {
    p = NextGood(d, p, m_dev_blocks);
    if (p == kNoBlock) return true;
    map[k] = p++;
  }
  return false;
}
