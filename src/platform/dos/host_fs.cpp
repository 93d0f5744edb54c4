/*
 * Turns host file system calls into DOS-shaped results. Opens go through open_beneath, which takes
 * one name relative to an open directory; open_dir_beneath and open_regular add a check of what
 * was really opened. Failures come back as -1 with errno set, and throw_host_error turns that
 * number into a DosError. Entries are described separately: describe_entry stats the name,
 * attributes derives the DOS bits, and ask_read_only later settles a read-only bit left open.
 */
#include "platform/dos/host_fs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kp::host_fs {

void throw_host_error(int err, const std::string& what, ErrorCode missing) {
  ErrorCode code = ErrorCode::DeviceIoError;
  switch (err) {
    case ENOENT:
      code = missing;
      break;
    case ENOTDIR:
      code = ErrorCode::PathNotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
    case EBUSY:
    case ETXTBSY:
      code = ErrorCode::PermissionDenied;
      break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      code = ErrorCode::DiskFull;
      break;
    case EISDIR:
    case ENOTEMPTY:
    case EINVAL:
      code = ErrorCode::PathFileAccessError;
      break;
    case EEXIST:
      code = ErrorCode::FileAlreadyExists;
      break;
    case EMFILE:
    case ENFILE:
      code = ErrorCode::TooManyFiles;
      break;
    case ENAMETOOLONG:
      code = ErrorCode::BadFileName;
      break;
    case EXDEV:
      code = ErrorCode::RenameAcrossDisks;
      break;
    case ENOMEM:
      code = ErrorCode::OutOfMemory;
      break;
    case ENXIO:
    case ENODEV:
      code = ErrorCode::DiskNotReady;
      break;
    // Anything unlisted, EIO for one, stays DeviceIoError.
    default:
      break;
  }
  throw DosError(code, what + ": " + std::strerror(err));
}

int open_beneath(int dir_fd, const std::string& name, int flags, mode_t mode) {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  static bool have_openat2 = true;
  if (have_openat2) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    // openat2 rejects a nonzero mode without O_CREAT with EINVAL, where openat would ignore it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      const long fd = ::syscall(SYS_openat2, dir_fd, name.c_str(), &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == ENOSYS || errno == EPERM) {
        have_openat2 = false;  // an older kernel, or a filter that forbids the call
        break;
      }
      // The kernel reports a way out of the directory as EXDEV, which throw_host_error would turn
      // into RenameAcrossDisks; as ELOOP it becomes PermissionDenied.
      if (errno == EXDEV) errno = ELOOP;
      return -1;
    }
  }
  int fd = -1;
  do fd = ::openat(dir_fd, name.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int open_dir_beneath(int dir_fd, const std::string& name, struct stat* st_out) {
  const int fd = open_beneath(dir_fd, name, O_PATH | O_DIRECTORY);
  if (fd < 0) {
    if (errno == ENOTDIR) {
      // A link opened as itself is no directory: tell it from a file of that name.
      struct stat st {};
      if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
    }
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = ELOOP;
    return -1;
  }
  // Written on success only, so a failed step leaves the caller's stat as it was.
  if (st_out != nullptr) *st_out = st;
  return fd;
}

int open_regular(int dir_fd, const std::string& name, int flags, mode_t mode, bool keep_nonblock) {
  const int fd = open_beneath(dir_fd, name, flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st {};
  // The descriptor is examined, not the name, so a swap after the open cannot change the answer.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // Of the status flags only O_APPEND was asked for besides O_NONBLOCK, which goes.
  if (!keep_nonblock) ::fcntl(fd, F_SETFL, flags & O_APPEND);
  return fd;
}

std::uint8_t attributes(const HostEntry& e, int dir_fd, bool ask_host) {
  std::uint8_t attr = 0;
  if (S_ISDIR(e.st.st_mode))
    attr |= kAttrDirectory;
  else
    attr |= kAttrArchive;
  if (!e.host_name.empty() && e.host_name[0] == '.') attr |= kAttrHidden;
  // The mode bits come first because root may write even a 0444 file: 0444 & 0222 is 0, hence
  // read-only unasked. With 0644 the result is 0200, and only the host can tell whether this user
  // may write.
  if (!S_ISDIR(e.st.st_mode) &&
      ((e.st.st_mode & 0222) == 0 ||
       (ask_host && ::faccessat(dir_fd, e.host_name.c_str(), W_OK, 0) != 0)))
    attr |= kAttrReadOnly;
  return attr;
}

bool describe_entry(HostEntry& e, int dir_fd, bool read_only) {
  if (::fstatat(dir_fd, e.host_name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // A blocked entry still returns true, with attr left untouched; callers must test blocked
  // themselves.
  if (!S_ISDIR(e.st.st_mode) && !S_ISREG(e.st.st_mode)) e.blocked = true;
  if (!e.blocked) {
    e.attr = attributes(e, dir_fd, read_only);
    e.read_only_unasked = !read_only && !S_ISDIR(e.st.st_mode) && !(e.attr & kAttrReadOnly);
  }
  return true;
}

void ask_read_only(HostEntry& e, int dir_fd) {
  if (!e.read_only_unasked) return;
  // Cleared before asking, so repeated calls cost one host query.
  e.read_only_unasked = false;
  if (::faccessat(dir_fd, e.host_name.c_str(), W_OK, 0) != 0) e.attr |= kAttrReadOnly;
}

}  // namespace kp::host_fs
