// The kind of host program a file is.
#include "platform/core/host_executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kp {
namespace fs = std::filesystem;

namespace {

HostExecutable kind_of(const unsigned char* magic, std::size_t n) {
  if (n >= 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
    return HostExecutable::Elf;
  if (n >= 2 && magic[0] == '#' && magic[1] == '!') return HostExecutable::Script;
  return HostExecutable::None;
}

}  // namespace

HostExecutable host_executable_kind(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return HostExecutable::None;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HostExecutable::None;
  unsigned char magic[4] = {};
  const ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return kind_of(magic, n > 0 ? static_cast<std::size_t>(n) : 0);
}

HostProgramHead read_host_program_head(const fs::path& file, std::size_t whole_limit) {
  HostProgramHead head;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return head;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return head;
  }
  // A small file is read whole (its size says how much), a larger one only as far as its
  // kind shows.
  const auto size = static_cast<std::size_t>(st.st_size);
  const bool small = size <= whole_limit;
  std::string bytes(small ? size : 4, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  head.kind = kind_of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // A file that changed size while it was read is not taken as read whole.
  head.whole = small && got == size;
  if (head.whole) head.text = std::move(bytes);
  return head;
}

bool is_own_program_file(const fs::path& file) {
  static const struct stat own = [] {
    struct stat st {};
    if (::stat("/proc/self/exe", &st) != 0) st.st_ino = 0;
    return st;
  }();
  if (own.st_ino == 0) return false;
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino;
}

}  // namespace kp
