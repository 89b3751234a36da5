// Scheme "Qualcomm MSM6100 style".
#include "bbm/partition/BBMgr_Qualcomm.h"

#include "bbm/BBRegistry.h"
#include "platform/Kernel.h"

BBMgr_Qualcomm::BBMgr_Qualcomm(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
                               uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width,
                               uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
                               uint32_t die_data_end, uint32_t whole_avail_size, uint32_t bbmark_offset)
    : BBMgr_Skip(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size, api, data_width,
                 die_avail_start, die_data_start, die_avail_end, die_data_end, whole_avail_size, bbmark_offset) {}

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgwrite("BBMgr_Qualcomm: dtor\n"); }

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Qualcomm>(params); }

BB_SCHEME_REGISTRATION(6, "Qualcomm MSM6100 style", "bbm/partition/BBMgr_Qualcomm.cpp", BBMgr_Qualcomm::Construct)
