#include "sim/host/MappedFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

bool MappedFile::Open(const std::string& path, std::string* error) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = "it is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    problem = "it is not a regular file";
  } else if (st.st_size == 0) {
    problem = "it is empty";
  } else if (static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
    problem = "it is larger than this process can map";
  }
  if (problem.empty()) {
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      problem = std::string("cannot map it: ") + std::strerror(errno);
    } else {
      m_data = static_cast<uint8_t*>(p);
      m_size = static_cast<uint64_t>(st.st_size);
    }
  }
  ::close(fd);
  if (problem.empty()) return true;
  *error = "cannot read '" + path + "': " + problem;
  return false;
}

void MappedFile::Close() {
  if (m_data != nullptr) ::munmap(m_data, static_cast<size_t>(m_size));
  m_data = nullptr;
  m_size = 0;
}

void MappedFile::Release(uint64_t offset, uint64_t bytes) const {
  if (m_data == nullptr || offset >= m_size) return;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t end = offset + bytes < m_size ? offset + bytes : m_size;
  const uint64_t first = (offset + page - 1) / page * page;
  // The file's last page may be partial: it counts as whole once the range reaches the end.
  const uint64_t last = end == m_size ? (end + page - 1) / page * page : end / page * page;
  if (first < last) ::madvise(m_data + first, static_cast<size_t>(last - first), MADV_DONTNEED);
}

}  // namespace sim
