// The host steps the DOS services' files share (host_paths.cpp, host_dirs.cpp,
// host_files.cpp, host_programs.cpp, short_name_cache.cpp): descriptors, opening one name
// beneath a directory without following links, the DOS error for a host error, a host
// directory's entries, and how HostDos holds a resolved path. For those files only.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos/host_dos.h"

namespace kp {
namespace host_fs {

// The DOS error number for a host error. missing: what ENOENT means at that place.
[[noreturn]] void throw_host_error(int err, const std::string& what,
                                   ErrorCode missing = ErrorCode::FileNotFound);

// An owned host file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Opens one name of the directory `dir_fd`, never following a symbolic link: openat2
// confined beneath the directory where the kernel has it, else openat with O_NOFOLLOW
// (the name is a single component, so both refuse the same things). A link, or a way out
// of the directory, fails with ELOOP.
int open_beneath(int dir_fd, const std::string& name, int flags, mode_t mode = 0);

// Opens a directory of `dir_fd` as a path descriptor (enough to pass through it, list it
// through openat, or enter it), never a link: a link in its place fails with ELOOP.
// `st`, when given, gets the directory's stat.
int open_dir_beneath(int dir_fd, const std::string& name, struct stat* st_out = nullptr);

// Opens a regular file for reading or writing: never a link, and never left waiting on
// a pipe or a device that was put in its place (those fail with EACCES). The open is
// non-blocking for that; `keep_nonblock` leaves the flag on the descriptor, which changes
// nothing for a regular file's reads and writes (the caller clears it before the
// descriptor goes to another program).
int open_regular(int dir_fd, const std::string& name, int flags, mode_t mode = 0,
                 bool keep_nonblock = false);

// One entry of a host directory with the DOS name it appears under.
struct HostEntry {
  std::string host_name;
  std::string dos_name;
  struct stat st {};  // the entry itself (a link is not followed)
  std::uint8_t attr = 0;
  // The read-only bit is yet to be asked of the host (a look-up that needs only the
  // entry's kind and name leaves it): see ask_read_only.
  bool read_only_unasked = false;
  // A symbolic link, or something that is neither file nor directory (a device, a
  // pipe): not listed and never opened.
  bool blocked = false;
  bool is_dir() const { return !blocked && S_ISDIR(st.st_mode); }
};

// The DOS attributes of an entry whose stat is set. A file whose mode bits allow writing
// is read-only when the host refuses to write it: `ask_host` false leaves that question
// (describe_entry then marks the entry read_only_unasked).
std::uint8_t attributes(const HostEntry& e, int dir_fd, bool ask_host = true);

// Completes an entry whose host name and DOS name are set from what the directory says
// of the name itself (a link is never followed: it is blocked). False when it is gone.
// `read_only` false leaves the read-only bit unasked where only the host could tell it.
bool describe_entry(HostEntry& e, int dir_fd, bool read_only = true);

// Asks the host the read-only bit an entry's look-up left (nothing when it has it).
void ask_read_only(HostEntry& e, int dir_fd);

// A host folder's path with one more name (host paths are kept as text: they are only
// shown, and text is cheaper to extend than a path object).
inline void append_host_name(std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir += name;
}

}  // namespace host_fs

// A directory kept open between look-ups: its descriptor and the identity it was opened
// with. The open descriptor keeps that identity from passing to another directory, so a
// name that still shows the same device and inode is still this directory.
struct HostDos::KeptDir {
  std::shared_ptr<const host_fs::Fd> fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

struct HostDos::Resolved {
  char drive = 'C';
  std::string root;      // canonical host folder of the drive (for showing)
  int root_fd = -1;      // the drive's folder, the base of every look-up (the drive map's own)
  std::string dos_dir;   // DOS form of the parent directory without the drive, "" at root
  std::string host_dir;  // host path of the parent directory (for showing)
  // The parent directory, reached without following links (perhaps a directory kept open
  // from an earlier look-up); none at the root.
  std::shared_ptr<const host_fs::Fd> dir_fd;
  std::string name;                         // last DOS name; empty when the path is the root itself
  std::optional<host_fs::HostEntry> entry;  // the existing, usable entry of that name
  bool blocked = false;                     // the name exists but is a link (or not a file)
  bool last_deferred = false;               // entry and blocked are not looked up yet
  DosDevice device = DosDevice::None;       // the name is a DOS device ("NUL", "PRN.TXT")
  struct stat root_st {};                   // the drive's folder as it is now
  struct stat host_dir_st {};               // the parent directory as it is now

  bool is_root() const { return name.empty(); }
  // The directory the name is in (the root's own descriptor for the root itself).
  int dir() const { return dir_fd ? dir_fd->get() : root_fd; }
  // Where a new file or directory of that name goes (upper case).
  std::filesystem::path new_host() const { return host_of(name); }
  // The host path of a name of the parent directory (for showing; never opened by it).
  std::filesystem::path host_of(std::string_view host_name) const {
    std::string path = host_dir;
    host_fs::append_host_name(path, host_name);
    return path;
  }
  // The existing entry with its read-only bit (which the look-up leaves unasked).
  const host_fs::HostEntry& entry_with_attributes() {
    host_fs::ask_read_only(*entry, dir());
    return *entry;
  }
  // The host name the path stands for: the existing entry's, else the new upper-case one.
  const std::string& host_name() const { return entry ? entry->host_name : name; }
  std::string dos_full() const { return std::string(1, drive) + ":" + dos_dir + "\\" + name; }
};

}  // namespace kp
