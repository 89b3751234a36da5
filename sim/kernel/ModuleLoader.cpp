#include "sim/kernel/ModuleLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/kernel/ElfSections.h"
#include "sim/kernel/SimKernel.h"

namespace sim {

const char* const kLmConfigurationSection = ".lmcon";
const char* const kLmConfigurationTitle = "OSE load module";
const char* const kLmSettingKeys[8] = {
    "OSE_LM_IDENTITY",        "OSE_LM_STACK_SIZES", "OSE_LM_SIGNAL_SIZES",    "OSE_LM_POOL_SIZE",
    "OSE_LM_SUPERVISOR_MODE", "OSE_LM_MAIN_NAME",   "OSE_LM_MAIN_STACK_SIZE", "OSE_LM_MAIN_PRIORITY",
};

namespace {

constexpr size_t kKeyCount = sizeof kLmSettingKeys / sizeof kLmSettingKeys[0];
constexpr size_t kIdentityIndex = 0;
constexpr size_t kMainNameIndex = 5;
constexpr size_t kTitleOffset = 0x24;
constexpr size_t kTitleSize = 32;

uint32_t LoadBe32(const std::vector<uint8_t>& bytes, size_t offset) {
  return (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) | (uint32_t{bytes[offset + 2]} << 8) |
         uint32_t{bytes[offset + 3]};
}

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

int KeyIndex(const std::string& key) {
  for (size_t i = 0; i < kKeyCount; ++i) {
    if (key == kLmSettingKeys[i]) return static_cast<int>(i);
  }
  return -1;
}

bool ParseSettings(const std::string& text, std::vector<LmSetting>* settings, std::string* error) {
  settings->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      return Fail(error, "settings line '" + text.substr(start) + "' is not terminated by a newline");
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return Fail(error, "settings line '" + line + "' is not KEY=VALUE");
    LmSetting setting{line.substr(0, eq), line.substr(eq + 1)};
    size_t at = settings->size();
    if (at == kKeyCount) return Fail(error, "unexpected setting '" + setting.key + "' after the last one");
    if (setting.key != kLmSettingKeys[at]) {
      int known = KeyIndex(setting.key);
      if (known < 0) {
        return Fail(error, "unknown setting '" + setting.key + "' where " + kLmSettingKeys[at] + " belongs");
      }
      if (static_cast<size_t>(known) < at) return Fail(error, "setting " + setting.key + " appears twice");
      return Fail(error, "setting " + setting.key + " out of order: " + kLmSettingKeys[at] + " is missing before it");
    }
    settings->push_back(std::move(setting));
  }
  if (settings->size() < kKeyCount) {
    return Fail(error, std::string("setting ") + kLmSettingKeys[settings->size()] + " is missing");
  }
  return true;
}

}  // namespace

const std::string* LmConfiguration::Find(const std::string& key) const {
  for (const LmSetting& setting : settings) {
    if (setting.key == key) return &setting.value;
  }
  return nullptr;
}

const std::string& LmConfiguration::MainName() const {
  static const std::string kNone;
  const std::string* name = Find(kLmSettingKeys[kMainNameIndex]);
  return name != nullptr ? *name : kNone;
}

bool ParseLmConfiguration(const std::vector<uint8_t>& record, LmConfiguration* config, std::string* error) {
  if (record.size() != kLmConfigurationSize) {
    return Fail(error, "configuration record is " + std::to_string(record.size()) + " bytes (" +
                           std::to_string(kLmConfigurationSize) + " expected)");
  }
  uint32_t magic = LoadBe32(record, 0x00);
  if (magic != kLmConfigurationMagic) {
    return Fail(error,
                "configuration record magic is " + Hex32(magic) + " (" + Hex32(kLmConfigurationMagic) + " expected)");
  }
  uint32_t area = LoadBe32(record, 0x04);
  if (area != kLmSettingsAreaSize) {
    return Fail(error, "settings area size is " + Hex32(area) + " (" + Hex32(kLmSettingsAreaSize) + " expected)");
  }
  uint32_t length = LoadBe32(record, 0x08);
  if (LoadBe32(record, 0x0C) != 0 || LoadBe32(record, 0x10) != 0) {
    return Fail(error, "configuration record words at 0x0C and 0x10 must be zero");
  }
  uint32_t address = LoadBe32(record, 0x14);
  if (!AllZero(record, 0x18, kTitleOffset)) return Fail(error, "configuration record bytes 0x18..0x23 must be zero");

  size_t title_length = std::strlen(kLmConfigurationTitle);
  if (std::memcmp(&record[kTitleOffset], kLmConfigurationTitle, title_length) != 0 ||
      !AllZero(record, kTitleOffset + title_length, kTitleOffset + kTitleSize)) {
    std::string found(reinterpret_cast<const char*>(&record[kTitleOffset]),
                      strnlen(reinterpret_cast<const char*>(&record[kTitleOffset]), kTitleSize));
    return Fail(error, "configuration record title is '" + found + "' ('" + kLmConfigurationTitle +
                           "' followed by NUL padding expected)");
  }

  if (length >= kLmSettingsAreaSize) {
    return Fail(error, "settings text length " + std::to_string(length) + " does not fit the settings area");
  }
  const char* text = reinterpret_cast<const char*>(&record[kLmSettingsOffset]);
  size_t actual = strnlen(text, kLmSettingsAreaSize);
  if (actual == kLmSettingsAreaSize) return Fail(error, "settings text is not NUL-terminated");
  if (actual != length) {
    return Fail(error,
                "settings text is " + std::to_string(actual) + " bytes but the record says " + std::to_string(length));
  }

  LmConfiguration parsed;
  parsed.record_address = address;
  parsed.settings_text.assign(text, actual);
  if (!ParseSettings(parsed.settings_text, &parsed.settings, error)) return false;
  const std::string& identity = parsed.settings[kIdentityIndex].value;
  const std::string& main_name = parsed.settings[kMainNameIndex].value;
  if (identity.empty()) return Fail(error, "OSE_LM_IDENTITY is empty");
  if (main_name != identity) {
    return Fail(error, "OSE_LM_MAIN_NAME '" + main_name + "' differs from OSE_LM_IDENTITY '" + identity + "'");
  }
  *config = std::move(parsed);
  return true;
}

std::unique_ptr<LoadedModule> LoadedModule::Load(const std::string& path, std::string* error) {
  ElfSection section;
  std::string text;
  if (!ReadElfSection(path, kLmConfigurationSection, &section, &text)) {
    Fail(error, text);
    return nullptr;
  }
  std::unique_ptr<LoadedModule> module(new LoadedModule());
  module->m_path = path;
  if (!ParseLmConfiguration(section.bytes, &module->m_config, &text)) {
    Fail(error, path + ": " + text);
    return nullptr;
  }
  uint32_t address = module->m_config.record_address;
  if (address != 0 && uint64_t{address} != section.addr) {
    Fail(error, path + ": configuration record address " + Hex32(address) + " is not the address of " +
                    kLmConfigurationSection + " (" + Hex32(static_cast<uint32_t>(section.addr)) + ")");
    return nullptr;
  }

  // A bare file name would make dlopen search the library path.
  std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  module->m_handle = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module->m_handle == nullptr) {
    const char* why = dlerror();
    Fail(error, path + ": cannot open as a shared object: " + std::string(why != nullptr ? why : "unknown error"));
    return nullptr;
  }
  void* attach = dlsym(module->m_handle, "lm_platform_attach");
  void* entry = dlsym(module->m_handle, "lm_alg_main");
  if (attach == nullptr || entry == nullptr) {
    Fail(error, path + ": does not export " + (attach == nullptr ? "lm_platform_attach" : "lm_alg_main"));
    return nullptr;  // the destructor closes the handle
  }
  module->m_attach = reinterpret_cast<AttachFn>(attach);
  module->m_main = reinterpret_cast<MainFn>(entry);
  return module;
}

LoadedModule::~LoadedModule() {
  // RTLD_NODELETE keeps the code mapped for threads that may still unwind through it.
  if (m_handle != nullptr) dlclose(m_handle);
}

void LoadedModule::AttachPlatform(platform::KernelPort* kernel, platform::HardwarePort* hardware) {
  m_attach(kernel, hardware);
  m_attached = true;
}

PROCESS LoadedModule::StartMain(SimKernel& kernel) {
  if (!m_attached) throw std::logic_error("LoadedModule::StartMain: AttachPlatform has not been called");
  MainFn entry = m_main;
  return kernel.CreateProcess(MainName(), [entry] { entry(); });
}

}  // namespace sim
