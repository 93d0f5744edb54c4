// Directories: search, the directories of a directory, changing, making and removing
// one, free space and the volume label.
#include "platform/dos/host_dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/core/dos_path.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/short_name_cache.h"

namespace kp {

namespace fs = std::filesystem;
using namespace host_fs;

namespace {

std::string two(int v) {
  char buf[8];
  // Two digits also for a year: tm_year counts from 1900, so 124 (2024) becomes "24".
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

DirEntry dir_entry(const HostEntry& e) {
  DirEntry d;
  d.name = e.dos_name;
  d.attr = e.attr;
  // The size field has 32 bits, so a file of 4 GB or more shows as 0xFFFFFFFF instead of wrapping
  // round to a small number.
  d.size = S_ISDIR(e.st.st_mode)
               ? 0
               : static_cast<std::uint32_t>(std::min<std::int64_t>(e.st.st_size, 0xFFFFFFFF));
  std::tm tm{};
  const std::time_t t = e.st.st_mtime;
  localtime_r(&t, &tm);
  d.date = two(tm.tm_mon + 1) + "-" + two(tm.tm_mday) + "-" + two(tm.tm_year);
  d.time = two(tm.tm_hour) + ":" + two(tm.tm_min);
  return d;
}

// The 8.3 form of a volume label: its first 8 characters, a dot and the rest.
std::string label_name(const std::string& label) {
  if (label.size() <= 8) return label;
  // "DATADISK1" becomes "DATADISK.1", the form a search pattern is matched against.
  return label.substr(0, 8) + "." + label.substr(8);
}

}  // namespace

// Collects the matches at once into found_, from which find_next hands them out, so files made or
// deleted during the walk do not disturb it. There is one such list per HostDos: a new search
// drops what was left of the one before. It is emptied before the path is resolved, so a search
// that throws leaves nothing to find.
std::optional<DirEntry> HostDos::find_first(std::string_view pattern, std::uint8_t mask) {
  found_.clear();
  found_next_ = 0;
  Resolved r = resolve(pattern, true);
  const std::string pat = r.is_root() ? "*.*" : r.name;

  // The expanded memory manager's device answers a search for its name anywhere.
  if (settings_.ems_driver && !has_wildcards(pat) && pat == "EMMXXXX0") {
    DirEntry dev;
    dev.name = "EMMXXXX0";
    dev.attr = kAttrDevice;
    found_.push_back(dev);
    return find_next();
  }
  // So does a DOS device, in every directory that exists.
  if (r.device != DosDevice::None && !(mask & kAttrVolume)) {
    DirEntry dev;
    dev.name = dos_device_name(r.device);
    dev.attr = kAttrDevice;
    dev.date = "00-00-00";
    dev.time = "00:00";
    found_.push_back(dev);
    return find_next();
  }

  if (mask & kAttrVolume) {
    // A search with the volume bit finds the label only, in the root directory.
    const auto label = settings_.volume_labels.find(r.drive);
    // An empty dos_dir means that the pattern stands directly in the root.
    if (r.dos_dir.empty() && label != settings_.volume_labels.end() && !label->second.empty() &&
        dos_wildcard_match(pat, label_name(label->second))) {
      DirEntry vol;
      vol.name = label_name(label->second);
      vol.attr = kAttrVolume;
      found_.push_back(vol);
    }
    return find_next();
  }

  const bool in_subdir = !r.dos_dir.empty();
  // Both entries carry the time of the searched directory itself, ".." included. They go in first,
  // "." before "..", and the sort below relies on that.
  if (in_subdir && (mask & kAttrDirectory)) {
    HostEntry self;
    self.st = r.host_dir_st;
    for (const char* special : {".", ".."}) {
      if (!dos_wildcard_match(pat, special)) continue;
      self.dos_name = special;
      self.attr = kAttrDirectory;
      found_.push_back(dir_entry(self));
    }
  }
  const auto take = [&](const HostEntry& e) {
    // The mask only adds to the plain files: a directory or a hidden entry needs its own bit, and
    // a hidden directory needs both.
    if (e.is_dir() && !(mask & kAttrDirectory)) return;
    if ((e.attr & kAttrHidden) && !(mask & kAttrHidden)) return;
    found_.push_back(dir_entry(e));
  };
  if (!r.is_root() && !has_wildcards(pat)) {
    // One name: the look-up of the path has found the one entry that appears under it.
    if (r.entry) take(r.entry_with_attributes());
    // When nothing was taken the list is empty and find_next gives nullopt.
    return find_next();
  }
  const auto matches = [&](std::string_view n) { return !n.empty() && dos_wildcard_match(pat, n); };
  for (const auto& e :
       list_host_dir(*listing_clock_, r.dir(), r.host_dir_st, r.host_dir, matches)) {
    // Blocked entries are left out without an error here, while chdir, mkdir and rmdir answer such
    // a name with PermissionDenied.
    if (e.blocked) continue;
    if (e.is_dir() && !(mask & kAttrDirectory)) continue;
    if ((e.attr & kAttrHidden) && !(mask & kAttrHidden)) continue;
    found_.push_back(dir_entry(e));
  }
  // In name order ("." and ".." stay first), whatever order the host keeps.
  std::stable_sort(found_.begin(), found_.end(), [](const DirEntry& a, const DirEntry& b) {
    // Two dot entries compare as equal, so it takes a stable sort to keep "." before "..".
    const bool a_dot = a.name[0] == '.', b_dot = b.name[0] == '.';
    if (a_dot != b_dot) return a_dot;
    return !a_dot && a.name < b.name;
  });
  return find_next();
}

// Gives the names and attributes without touching found_, so a caller can list directories in the
// middle of a find_first and find_next walk. The base class version would replace that search.
std::vector<DirEntry> HostDos::subdirectories(std::string_view dir) {
  std::string pattern(dir);
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != ':')) pattern += '\\';
  pattern += "*.*";
  // With the pattern as the last name, the wanted directory is the one that r.dir() and
  // host_dir_st describe.
  Resolved r = resolve(pattern, true);
  std::vector<DirEntry> out;
  for (const HostEntry& e :
       list_host_subdirectories(*listing_clock_, r.dir(), r.host_dir_st, r.host_dir)) {
    DirEntry d;
    d.name = e.dos_name;
    d.attr = e.attr;
    out.push_back(std::move(d));
  }
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

std::optional<DirEntry> HostDos::find_next() {
  // The position stays at the end, so further calls keep giving nullopt until the next find_first.
  if (found_next_ >= found_.size()) return std::nullopt;
  return found_[found_next_++];
}

// Records the new directory in the kernel state for the drive the path names. The current drive
// and the working directory of the host process stay as they are, and on an error the old
// directory remains.
void HostDos::chdir(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  if (r.is_root()) {
    set_kernel_current_dir(kernel(), r.drive, "\\");
    return;
  }
  // Tested before the entry, so that a blocked name is reported as PermissionDenied and not as a
  // missing path.
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  if (!r.entry || !r.entry->is_dir()) throw DosError(ErrorCode::PathNotFound, r.dos_full());
  // The directory itself is reached the same way as every step before it.
  if (!last_dir(r))
    throw DosError(errno == ELOOP ? ErrorCode::PermissionDenied : ErrorCode::PathNotFound,
                   r.dos_full());
  // dos_dir is empty below the root, so DOS there gives "\DOS", and SUB in "\DOS" gives
  // "\DOS\SUB".
  const std::string path = r.dos_dir + "\\" + r.name;
  if (path.size() > kMaxDosDirLength || !set_kernel_current_dir(kernel(), r.drive, path))
    throw DosError(ErrorCode::PathNotFound, r.dos_full() + ": path too long");
}

void HostDos::mkdir(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  // A file of that name is in the way just as a directory is. Device names are refused as well,
  // though no entry exists for them.
  if (r.is_root() || r.entry || r.device != DosDevice::None)
    throw DosError(ErrorCode::PathFileAccessError,
                   r.is_root() ? std::string(dos_path) : r.dos_full());
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  // Checked before anything is created, with the same length chdir tests, so no directory is made
  // that chdir would then refuse as too long.
  if (r.dos_dir.size() + 1 + r.name.size() > kMaxDosDirLength)
    throw DosError(ErrorCode::PathNotFound, r.dos_full() + ": path too long");
  // If another process makes the name after the look-up, mkdirat fails and the error is passed on.
  if (::mkdirat(r.dir(), r.name.c_str(), 0755) != 0)
    throw_host_error(errno, r.dos_full(), ErrorCode::PathNotFound);
}

void HostDos::rmdir(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  if (r.is_root()) throw DosError(ErrorCode::PathFileAccessError, std::string(dos_path));
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  if (!r.entry || !r.entry->is_dir()) throw DosError(ErrorCode::PathNotFound, r.dos_full());
  // DOS refuses to remove a drive's current directory or one above it.
  const std::string dir = r.dos_dir + "\\" + r.name;
  const std::string current = kernel_current_dir(kernel(), r.drive);
  // The added backslash keeps whole names apart: with "\DOS\SUB" current, "\DOS" is refused, but
  // "\DO" is not taken for a directory above it.
  if (current == dir || current.rfind(dir + "\\", 0) == 0)
    throw DosError(ErrorCode::PathFileAccessError, r.dos_full() + ": current directory");
  // The host name is used because it may differ from the DOS name in case or be a long one.
  // AT_REMOVEDIR removes only an empty directory; one with files in it fails and keeps them.
  if (::unlinkat(r.dir(), r.entry->host_name.c_str(), AT_REMOVEDIR) != 0)
    throw_host_error(errno, r.dos_full(), ErrorCode::PathNotFound);
}

std::uint64_t HostDos::free_space(char drive) {
  Resolved r;
  r.drive = drive_or_current(drive);
  locate_root(r);
  struct statvfs vfs {};
  if (::fstatvfs(r.root_fd, &vfs) != 0)
    throw_host_error(errno, std::string("drive ") + r.drive + ":", ErrorCode::DiskNotReady);
  // Counts the blocks open to ordinary users, not those reserved for root. The cast comes before
  // the product so that it is worked out in 64 bits: 1000 blocks of 4096 bytes give 4096000.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string HostDos::volume_label(char drive) {
  drive = drive_or_current(drive);
  if (!drive_mapped(drive))
    throw DosError(ErrorCode::DeviceUnavailable, std::string("drive ") + drive + ":");
  const auto it = settings_.volume_labels.find(drive);
  // A drive without a label gives an empty string, not an error. The label comes back as
  // configured, without the dot that find_first puts into a long one.
  return it == settings_.volume_labels.end() ? std::string() : it->second;
}

}  // namespace kp
