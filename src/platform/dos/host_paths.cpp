// DOS paths onto host folders: the drive map, resolution one name at a time from the
// drive's folder, the directories kept open between look-ups, the current drive and
// directory.
#include "platform/dos/host_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/dos_path.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/short_name_cache.h"

namespace kp {

namespace fs = std::filesystem;
using namespace host_fs;

namespace {

std::vector<std::string> split_dos_dir(std::string_view dir) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '\\') {
      if (i > start) parts.emplace_back(dir.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The names from the drive's root a parsed path leads to: from the drive's current
// directory unless the path is absolute, "." taken away and ".." staying at the root.
std::vector<std::string> dos_names(const DosPath& path, const KernelState& ks, char drive) {
  std::vector<std::string> names;
  if (!path.absolute) names = split_dos_dir(kernel_current_dir(ks, drive));
  for (const std::string& part : path.parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!names.empty()) names.pop_back();  // at the root ".." stays at the root
      continue;
    }
    names.push_back(part);
  }
  return names;
}

}  // namespace

void HostDos::forget_root(char drive) {
  const auto it = drive_roots_.find(drive);
  if (it == drive_roots_.end()) return;
  if (it->second.fd >= 0) ::close(it->second.fd);
  drive_roots_.erase(it);
}

char HostDos::drive_or_current(char drive) {
  if (drive == 0) return current_drive();
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
  return drive;
}

void HostDos::locate_root(Resolved& r) {
  const char drive = r.drive;
  // The folder as machine.ini names it: worked out once while the map stays (a new map
  // comes only through reload_settings, which lets the kept folders go).
  const auto known = drive_roots_.find(drive);
  const std::string configured =
      known != drive_roots_.end() ? known->second.configured : settings_.drive_root(drive).string();
  if (configured.empty())
    throw DosError(ErrorCode::DeviceUnavailable, std::string("drive ") + drive + ":");
  // The folder is looked up on every use (a floppy drive's disk comes and goes); the path
  // configured is the user's and may itself lead through links. Everything below it is
  // reached from the folder's descriptor without following any. The descriptor is kept
  // while the configured path still leads to the same folder: a descriptor held open
  // keeps its folder's identity from being taken by another, so the same device and
  // inode mean the same folder.
  struct stat st {};
  int rc = -1;
  do rc = ::stat(configured.c_str(), &st);
  while (rc != 0 && errno == EINTR);
  if (rc != 0 || !S_ISDIR(st.st_mode)) {
    forget_root(drive);
    throw DosError(ErrorCode::DiskNotReady, std::string("drive ") + drive + ":");
  }
  if (known != drive_roots_.end() && known->second.dev == static_cast<std::uint64_t>(st.st_dev) &&
      known->second.ino == static_cast<std::uint64_t>(st.st_ino)) {
    r.root_fd = known->second.fd;
    r.root_st = st;
    r.root = known->second.canonical;
    return;
  }
  forget_root(drive);
  int fd = -1;
  do fd = ::open(configured.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  Fd root(fd);
  if (!root || ::fstat(fd, &r.root_st) != 0)
    throw DosError(ErrorCode::DiskNotReady, std::string("drive ") + drive + ":");
  std::error_code ec;
  fs::path canonical = fs::canonical(configured, ec);
  if (ec) canonical = configured;
  r.root_fd = root.release();
  DriveRoot& kept = drive_roots_[drive];
  kept.configured = configured;
  kept.canonical = canonical.string();
  kept.dev = static_cast<std::uint64_t>(r.root_st.st_dev);
  kept.ino = static_cast<std::uint64_t>(r.root_st.st_ino);
  kept.fd = r.root_fd;
  r.root = kept.canonical;
}

void HostDos::keep_dir(DriveRoot& root, const std::string& dos_dir,
                       std::shared_ptr<const KeptDir> dir) {
  // Enough for the directories a program goes through again and again (its own, the
  // machine's); a walk through many (a drive scan) starts the set again, each time it
  // fills up, so that few descriptors are held.
  constexpr std::size_t kMaxKeptDirs = 32;
  std::size_t kept = 0;
  for (const auto& [drive, r] : drive_roots_) kept += r.kept_dirs.size();
  if (kept >= kMaxKeptDirs)
    for (auto& [drive, r] : drive_roots_) r.kept_dirs.clear();
  root.kept_dirs[dos_dir] = std::move(dir);
}

std::shared_ptr<const Fd> HostDos::last_dir(const Resolved& r) {
  const std::string dos_dir = r.dos_dir + "\\" + r.name;
  DriveRoot* root = nullptr;
  if (const auto it = drive_roots_.find(r.drive); it != drive_roots_.end()) root = &it->second;
  // Kept directories are those whose host name is their DOS name (see resolve).
  const bool keepable = root != nullptr && r.entry->host_name == r.name;
  if (keepable) {
    const auto kept = root->kept_dirs.find(dos_dir);
    // The look-up has just looked at the name without following a link.
    if (kept != root->kept_dirs.end() && kept->second->dev == r.entry->st.st_dev &&
        kept->second->ino == r.entry->st.st_ino)
      return kept->second->fd;
  }
  struct stat st {};
  Fd opened(open_dir_beneath(r.dir(), r.entry->host_name, &st));
  if (!opened) return nullptr;
  auto dir = std::make_shared<const Fd>(std::move(opened));
  if (keepable)
    keep_dir(*root, dos_dir, std::make_shared<const KeptDir>(KeptDir{dir, st.st_dev, st.st_ino}));
  return dir;
}

fs::path HostDos::drive_host_root(char drive) {
  Resolved r;
  r.drive = drive;
  locate_root(r);
  return r.root;
}

HostDos::Resolved HostDos::resolve(std::string_view dos_path, bool allow_wildcards, LastName last,
                                   const Resolved* same_call) {
  const DosPath path = parse_dos_path(dos_path, allow_wildcards);
  Resolved r;
  r.drive = drive_or_current(path.drive);
  // The second path of one call (a rename's or a copy's target) is on the drive's folder,
  // and in its directory, as the call's first look-up found them a moment before.
  const bool shared = same_call != nullptr && same_call->drive == r.drive;
  if (shared) {
    r.root = same_call->root;
    r.root_fd = same_call->root_fd;
    r.root_st = same_call->root_st;
  } else {
    locate_root(r);
  }

  const std::vector<std::string> names = dos_names(path, kernel(), r.drive);

  r.host_dir = r.root;
  r.host_dir_st = r.root_st;
  if (names.empty()) return r;  // the root itself
  std::size_t first = 0;
  if (shared && names.size() > 1) {
    std::string parent;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) parent += "\\" + names[i];
    if (parent == same_call->dos_dir) {
      r.dir_fd = same_call->dir_fd;
      r.host_dir = same_call->host_dir;
      r.host_dir_st = same_call->host_dir_st;
      r.dos_dir = std::move(parent);
      first = names.size() - 1;
    }
  }
  DriveRoot& root = drive_roots_.at(r.drive);
  for (std::size_t i = first; i + 1 < names.size(); ++i) {
    // A device name is no directory; "." and ".." never reach the host.
    if (dos_device(names[i]) != DosDevice::None || names[i] == "." || names[i] == "..")
      throw DosError(ErrorCode::PathNotFound,
                     std::string(1, r.drive) + ":" + r.dos_dir + "\\" + names[i]);
    // Most directories are named as they are on the host (upper case): that host name is
    // the one the DOS name stands for (see find_host_entry), and opening it as a
    // directory beneath the one already open tells as much as looking at it first.
    if (listable(r.dir(), r.host_dir_st)) {
      const std::string dos_dir = r.dos_dir + "\\" + names[i];
      struct stat next_st {};
      std::shared_ptr<const Fd> next;
      // A directory kept from an earlier step is still the one of that name when the
      // name, not followed if it is a link, shows the same directory.
      if (const auto kept = root.kept_dirs.find(dos_dir); kept != root.kept_dirs.end()) {
        if (::fstatat(r.dir(), names[i].c_str(), &next_st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(next_st.st_mode) && next_st.st_dev == kept->second->dev &&
            next_st.st_ino == kept->second->ino)
          next = kept->second->fd;
        else
          root.kept_dirs.erase(kept);
      }
      if (!next) {
        Fd opened(open_dir_beneath(r.dir(), names[i], &next_st));
        if (opened) {
          next = std::make_shared<const Fd>(std::move(opened));
          keep_dir(root, dos_dir,
                   std::make_shared<const KeptDir>(KeptDir{next, next_st.st_dev, next_st.st_ino}));
        }
      }
      if (next) {
        r.dir_fd = std::move(next);
        r.host_dir_st = next_st;
        append_host_name(r.host_dir, names[i]);
        r.dos_dir = dos_dir;
        continue;
      }
    }
    const std::string shown = std::string(1, r.drive) + ":" + r.dos_dir + "\\" + names[i];
    const auto e = find_host_entry(*listing_clock_, r.dir(), r.host_dir_st, r.host_dir, names[i]);
    if (!e) throw DosError(ErrorCode::PathNotFound, shown);
    if (e->blocked) throw DosError(ErrorCode::PermissionDenied, shown);
    if (!e->is_dir()) throw DosError(ErrorCode::PathNotFound, shown);
    // The step is taken by the name just examined, relative to the directory already
    // open: a link swapped in meanwhile fails here instead of being followed. A path
    // descriptor needs only the right to pass through the directory, as a path does.
    Fd next(open_dir_beneath(r.dir(), e->host_name, &r.host_dir_st));
    if (!next) {
      const int err = errno;
      if (err == ELOOP) throw DosError(ErrorCode::PermissionDenied, shown);
      throw_host_error(err, shown, ErrorCode::PathNotFound);
    }
    r.dir_fd = std::make_shared<const Fd>(std::move(next));
    append_host_name(r.host_dir, e->host_name);
    r.dos_dir += "\\" + names[i];
  }
  r.name = names.back();
  if (r.name == "." || r.name == "..") throw DosError(ErrorCode::PathNotFound, r.dos_full());
  if (has_wildcards(r.name)) return r;
  r.device = dos_device(r.name);
  if (r.device != DosDevice::None) return r;
  if (last == LastName::Defer) {
    r.last_deferred = true;
    return r;
  }
  look_up_last(r, false);
  return r;
}

void HostDos::look_up_last(Resolved& r, bool exact_missing) {
  r.last_deferred = false;
  // The read-only bit is asked only by those who need it (entry_with_attributes): most
  // look-ups only open, test or name the entry.
  if (auto e = find_host_entry(*listing_clock_, r.dir(), r.host_dir_st, r.host_dir, r.name,
                               FindHow{false, exact_missing})) {
    if (e->blocked)
      r.blocked = true;
    else
      r.entry = std::move(e);
  }
}

fs::path HostDos::host_path(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  if (r.is_root()) return r.root;
  if (r.device != DosDevice::None)
    throw DosError(ErrorCode::PathFileAccessError, r.dos_full() + ": a device");
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  return r.entry ? r.host_of(r.entry->host_name) : r.new_host();
}

int HostDos::open_host_fd(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  if (r.is_root()) {
    const int fd = ::fcntl(r.root_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw_host_error(errno, std::string(1, r.drive) + ":\\");
    return fd;
  }
  if (r.device != DosDevice::None)
    throw DosError(ErrorCode::PathFileAccessError, r.dos_full() + ": a device");
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  if (!r.entry) throw DosError(ErrorCode::FileNotFound, r.dos_full());
  int fd = -1;
  if (r.entry->is_dir()) {
    if (const auto dir = last_dir(r)) fd = ::fcntl(dir->get(), F_DUPFD_CLOEXEC, 0);
  } else {
    fd = open_regular(r.dir(), r.entry->host_name, O_RDONLY);
  }
  if (fd < 0) {
    if (errno == ELOOP) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
    throw_host_error(errno, r.dos_full(), ErrorCode::PathNotFound);
  }
  return fd;
}

std::string HostDos::full_path(std::string_view dos_path) {
  const DosPath path = parse_dos_path(dos_path, true);
  const char drive = drive_or_current(path.drive);
  if (!drive_mapped(drive))
    throw DosError(ErrorCode::DeviceUnavailable, std::string("drive ") + drive + ":");
  const std::vector<std::string> names = dos_names(path, kernel(), drive);
  std::string out = std::string(1, drive) + ":";
  for (const auto& n : names) out += "\\" + n;
  if (names.empty()) out += "\\";
  return out;
}

bool HostDos::exists(std::string_view dos_path) {
  try {
    Resolved r = resolve(dos_path, true);
    if (r.is_root()) return true;
    // A device is there in every directory that is ("IF EXIST C:\DIR\NUL").
    if (r.device != DosDevice::None) return true;
    if (!has_wildcards(r.name)) return r.entry.has_value();
    const auto matches = [&](std::string_view n) {
      return !n.empty() && dos_wildcard_match(r.name, n);
    };
    for (const auto& e :
         list_host_dir(*listing_clock_, r.dir(), r.host_dir_st, r.host_dir, matches, false))
      if (!e.blocked && !e.is_dir() && !(e.attr & kAttrHidden)) return true;
    return false;
  } catch (const DosError&) {
    return false;
  }
}

char HostDos::current_drive() {
  const char d = kernel().current_drive;
  return (d >= 'A' && d <= 'Z') ? d : 'C';
}

void HostDos::set_current_drive(char drive) {
  drive = drive_or_current(drive);
  drive_host_root(drive);  // unmapped: DeviceUnavailable; no folder: DiskNotReady
  kernel().current_drive = drive;
}

std::string HostDos::current_dir(char drive) {
  return kernel_current_dir(kernel(), drive_or_current(drive));
}

bool HostDos::drive_mapped(char drive) {
  drive = drive_or_current(drive);
  return drive >= 'A' && drive <= 'Z' && !settings_.drive_root(drive).empty();
}

}  // namespace kp
