// A host image file as large as the whole device, sparse: only the bytes a test writes take room, the rest read
// as zeros. For schemes that read image blocks near the top of the device (ImageBufGet) at Initialize.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kit {

class SparseImageFile {
 public:
  SparseImageFile(const char* name, uint64_t bytes)
      : m_path(::testing::TempDir() + std::to_string(getpid()) + "_" + name) {
    std::ofstream(m_path, std::ios::binary).close();
    std::filesystem::resize_file(m_path, bytes);
  }
  ~SparseImageFile() {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  SparseImageFile(const SparseImageFile&) = delete;
  SparseImageFile& operator=(const SparseImageFile&) = delete;

  void Write(uint64_t offset, const uint8_t* data, size_t n) const {
    std::fstream f(m_path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    ASSERT_TRUE(f.good()) << "writing " << m_path;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace kit
