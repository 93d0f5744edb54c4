// The kind of host program a file is.
#include "platform/core/host_executable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kp {
namespace fs = std::filesystem;

HostExecutable host_executable_kind(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return HostExecutable::None;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HostExecutable::None;
  unsigned char magic[4] = {};
  const ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  if (n >= 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
    return HostExecutable::Elf;
  if (n >= 2 && magic[0] == '#' && magic[1] == '!') return HostExecutable::Script;
  return HostExecutable::None;
}

}  // namespace kp
