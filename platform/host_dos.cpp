#include "platform/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform/dos_path.h"
#include "platform/process.h"

extern char** environ;

namespace kp {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaxRecord = 0x7FFFFFFF;
constexpr int kMaxRecordLength = 32767;

// The DOS error number for a host error. missing: what ENOENT means at that place.
[[noreturn]] void throw_host_error(int err, const std::string& what,
                                   ErrorCode missing = ErrorCode::FileNotFound) {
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
    default:
      break;
  }
  throw DosError(code, what + ": " + std::strerror(err));
}

// One entry of a host directory with the DOS name it appears under.
struct HostEntry {
  std::string host_name;
  std::string dos_name;
  fs::path host;  // where it leads: the entry itself, or a link's target inside the drive
  struct stat st {};
  std::uint8_t attr = 0;
  // A link out of the drive or a broken one, or something that is neither file nor
  // directory (a device, a pipe): not listed and never opened.
  bool blocked = false;
  bool is_dir() const { return !blocked && S_ISDIR(st.st_mode); }
};

bool inside(const fs::path& target, const fs::path& root) {
  const fs::path rel = target.lexically_relative(root);
  if (rel.empty()) return false;
  const auto first = *rel.begin();
  return first != "..";
}

std::uint8_t attributes(const HostEntry& e) {
  std::uint8_t attr = 0;
  if (S_ISDIR(e.st.st_mode))
    attr |= kAttrDirectory;
  else
    attr |= kAttrArchive;
  if (!e.host_name.empty() && e.host_name[0] == '.') attr |= kAttrHidden;
  if (!S_ISDIR(e.st.st_mode) && ((e.st.st_mode & 0222) == 0 || ::access(e.host.c_str(), W_OK) != 0))
    attr |= kAttrReadOnly;
  return attr;
}

// Completes an entry whose host name and DOS name are set: what lstat says of it, a link
// followed when it stays inside the drive, the attributes. False when it is gone.
bool describe_entry(HostEntry& e, const fs::path& dir, const fs::path& root) {
  e.host = dir / e.host_name;
  if (::lstat(e.host.c_str(), &e.st) != 0) return false;
  if (S_ISLNK(e.st.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::canonical(e.host, ec);
    if (ec || !inside(target, root) || ::stat(target.c_str(), &e.st) != 0) {
      e.blocked = true;
    } else {
      e.host = target;
    }
  }
  if (!S_ISDIR(e.st.st_mode) && !S_ISREG(e.st.st_mode)) e.blocked = true;
  if (!e.blocked) e.attr = attributes(e);
  return true;
}

// The host names of a directory ("." and ".." left out) in byte order.
std::vector<std::string> host_dir_names(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) throw_host_error(errno, dir.string(), ErrorCode::PathNotFound);
  std::vector<std::string> names;
  while (dirent* de = ::readdir(d)) {
    const std::string_view name = de->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The entries of a host directory in byte order of their host names; with `wanted`, only
// those whose DOS name it accepts (the others are not looked at on the host at all).
std::vector<HostEntry> list_host_dir(const fs::path& dir, const fs::path& root,
                                     const std::function<bool(const std::string&)>& wanted = {}) {
  const std::vector<std::string> names = host_dir_names(dir);
  const std::vector<std::string> dos = assign_short_names(names);
  std::vector<HostEntry> entries;
  entries.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (wanted && !wanted(dos[i])) continue;
    HostEntry e;
    e.host_name = names[i];
    e.dos_name = dos[i];
    if (describe_entry(e, dir, root)) entries.push_back(std::move(e));
  }
  return entries;
}

// Whether the directory may be listed: the answer the listing itself would give,
// without listing it. The owner bits grant the owner reading; any other case is asked
// of the host.
bool listable(const fs::path& dir, const struct stat& st) {
  static const uid_t self = ::geteuid();
  if (st.st_uid == self && (st.st_mode & S_IRUSR)) return true;
  return ::faccessat(AT_FDCWD, dir.c_str(), R_OK, AT_EACCESS) == 0;
}

// The entry that appears as `dos_name` (a canonical 8.3 name) in the host directory
// `dir`, whose own stat is `dir_st`; nothing when there is none.
//
// The listing decides which host name a DOS name stands for, and most of the time one
// lstat gives the same answer: a host name that is the DOS name itself (upper case) is
// the first in byte order of all the host names that differ from it in case alone
// (upper-case letters sort before lower-case ones), so it keeps that name, and no
// generated short name takes a name that a host name has. Any other case ("kp.cfg",
// "Readme.txt" beside "readme.txt", a generated "LONGNA~1.TXT") is decided from the
// names of the directory; only the one entry found is looked at on the host.
std::optional<HostEntry> find_host_entry(const fs::path& dir, const struct stat& dir_st,
                                         const fs::path& root, const std::string& dos_name) {
  HostEntry e;
  e.dos_name = dos_name;
  e.host_name = dos_name;
  // An existing name in a directory that cannot be listed stays as unreachable as the
  // listing makes it.
  if (listable(dir, dir_st) && describe_entry(e, dir, root)) return e;

  const std::vector<std::string> names = host_dir_names(dir);
  if (dos_name.find('~') == std::string::npos) {
    // Only a host name of the same letters in some case can appear as this name, and
    // the first of them in byte order does.
    for (const std::string& name : names) {
      if (dos_upper(name) != dos_name) continue;
      e.host_name = name;
      if (describe_entry(e, dir, root)) return e;
      return std::nullopt;
    }
    return std::nullopt;
  }
  const std::vector<std::string> dos = assign_short_names(names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (dos[i] != dos_name) continue;
    e.host_name = names[i];
    if (describe_entry(e, dir, root)) return e;
    return std::nullopt;
  }
  return std::nullopt;
}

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

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

DirEntry dir_entry(const HostEntry& e) {
  DirEntry d;
  d.name = e.dos_name;
  d.attr = e.attr;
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
  return label.substr(0, 8) + "." + label.substr(8);
}

void write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_host_error(errno, what);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A file opened in one of the DOS modes.
class HostFile final : public DosFile {
 public:
  HostFile(int fd, OpenMode mode, int record_length, std::string name)
      : fd_(fd), mode_(mode), record_length_(record_length), name_(std::move(name)) {}
  ~HostFile() override { ::close(fd_); }

  std::string read_line() override {
    need(OpenMode::Input);
    std::string line;
    bool any = false;
    for (;;) {
      if (pos_ == buf_.size() && !fill()) break;
      const char c = buf_[pos_];
      if (c == '\x1A') {
        ended_ = true;
        break;
      }
      ++pos_;
      any = true;
      if (c == '\n') return line;
      if (c == '\r') {
        if ((pos_ < buf_.size() || fill()) && buf_[pos_] == '\n') ++pos_;
        return line;
      }
      line += c;
    }
    if (!any) throw DosError(ErrorCode::InputPastEnd, name_);
    return line;
  }

  bool eof() override {
    switch (mode_) {
      case OpenMode::Input:
        if (pos_ == buf_.size() && !fill()) return true;
        if (buf_[pos_] == '\x1A') ended_ = true;
        return ended_;
      case OpenMode::Random:
        return read_past_end_ || length() == 0;
      default:
        return true;
    }
  }

  void write(std::string_view text) override {
    if (mode_ != OpenMode::Output && mode_ != OpenMode::Append)
      throw DosError(ErrorCode::BadFileMode, name_);
    write_all(fd_, text, name_);
  }

  void write_line(std::string_view text) override {
    std::string line(text);
    line += "\r\n";
    write(line);
  }

  std::string read_record(std::int64_t record) override {
    need(OpenMode::Random);
    const off_t at = offset(record);
    std::string out(static_cast<std::size_t>(record_length_), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n =
          ::pread(fd_, out.data() + got, out.size() - got, at + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_host_error(errno, name_);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    read_past_end_ = got < out.size();
    return out;
  }

  void write_record(std::int64_t record, std::string_view bytes) override {
    need(OpenMode::Random);
    if (bytes.size() > static_cast<std::size_t>(record_length_))
      throw DosError(ErrorCode::IllegalFunctionCall,
                     name_ + ": record of " + std::to_string(bytes.size()) +
                         " bytes, record length " + std::to_string(record_length_));
    if (!writable_) throw DosError(ErrorCode::PermissionDenied, name_);
    std::string out(bytes);
    out.resize(static_cast<std::size_t>(record_length_), '\0');
    const off_t at = offset(record);
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n =
          ::pwrite(fd_, out.data() + done, out.size() - done, at + static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_host_error(errno, name_);
      }
      done += static_cast<std::size_t>(n);
    }
  }

  int record_length() const override { return record_length_; }

  std::int64_t length() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw_host_error(errno, name_);
    return st.st_size;
  }

  void set_read_only() { writable_ = false; }

 private:
  void need(OpenMode mode) const {
    if (mode_ != mode) throw DosError(ErrorCode::BadFileMode, name_);
  }

  off_t offset(std::int64_t record) const {
    if (record < 1 || record > kMaxRecord) throw DosError(ErrorCode::BadRecordNumber, name_);
    return static_cast<off_t>((record - 1) * record_length_);
  }

  // Reads more of a sequential input file; false at its end (or after character 26).
  bool fill() {
    if (ended_) return false;
    if (pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    }
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_host_error(errno, name_);
      }
      if (n == 0) {
        ended_ = true;
        return false;
      }
      buf_.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  int fd_;
  OpenMode mode_;
  int record_length_;
  std::string name_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool ended_ = false;
  bool read_past_end_ = false;
  bool writable_ = true;
};

// Runs the hand-off hooks around a hand-over of the terminal, the "after" one on every
// way out.
class HandoffGuard {
 public:
  HandoffGuard(const std::function<void()>& before, std::function<void()> after)
      : after_(std::move(after)) {
    if (before) before();
  }
  ~HandoffGuard() {
    if (after_) after_();
  }
  HandoffGuard(const HandoffGuard&) = delete;
  HandoffGuard& operator=(const HandoffGuard&) = delete;

 private:
  std::function<void()> after_;
};


}  // namespace

struct HostDos::Resolved {
  char drive = 'C';
  fs::path root;                   // canonical host folder of the drive
  std::string dos_dir;             // DOS form of the parent directory without the drive, "" at root
  fs::path host_dir;               // host folder of the parent directory
  std::string name;                // last DOS name; empty when the path is the root itself
  std::optional<HostEntry> entry;  // the existing, usable entry of that name
  bool blocked = false;            // the name exists but is a link out of the drive (or not a file)
  struct stat root_st {};          // the drive's folder as it is now
  struct stat host_dir_st {};      // the parent directory as it is now

  bool is_root() const { return name.empty(); }
  // Where a new file or directory of that name goes (upper case).
  fs::path new_host() const { return host_dir / name; }
  // The host name of the entry itself (a link, not its target).
  fs::path entry_link() const { return host_dir / entry->host_name; }
  std::string dos_full() const { return std::string(1, drive) + ":" + dos_dir + "\\" + name; }
};

HostDos::HostDos(MachineSettings settings, std::unique_ptr<KernelMemory> kernel, Clock& clock,
                 DosEnvironment environment)
    : settings_(std::move(settings)),
      kernel_(std::move(kernel)),
      clock_(clock),
      environment_(std::move(environment)) {}

HostDos::~HostDos() = default;

char HostDos::drive_or_current(char drive) {
  if (drive == 0) return current_drive();
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
  return drive;
}

void HostDos::locate_root(Resolved& r) {
  const char drive = r.drive;
  const fs::path configured = settings_.drive_root(drive);
  if (configured.empty())
    throw DosError(ErrorCode::DeviceUnavailable, std::string("drive ") + drive + ":");
  // The folder is looked at on every use (a floppy drive's disk comes and goes), but its
  // canonical form is worked out again only when the configured path leads elsewhere.
  if (::stat(configured.c_str(), &r.root_st) != 0 || !S_ISDIR(r.root_st.st_mode)) {
    drive_roots_.erase(drive);
    throw DosError(ErrorCode::DiskNotReady, std::string("drive ") + drive + ":");
  }
  const auto dev = static_cast<std::uint64_t>(r.root_st.st_dev);
  const auto ino = static_cast<std::uint64_t>(r.root_st.st_ino);
  const auto known = drive_roots_.find(drive);
  if (known != drive_roots_.end() && known->second.configured == configured &&
      known->second.dev == dev && known->second.ino == ino) {
    r.root = known->second.canonical;
    return;
  }
  std::error_code ec;
  fs::path canonical = fs::canonical(configured, ec);
  if (ec || ::stat(canonical.c_str(), &r.root_st) != 0 || !S_ISDIR(r.root_st.st_mode)) {
    drive_roots_.erase(drive);
    throw DosError(ErrorCode::DiskNotReady, std::string("drive ") + drive + ":");
  }
  drive_roots_[drive] =
      DriveRoot{configured, canonical, static_cast<std::uint64_t>(r.root_st.st_dev),
                static_cast<std::uint64_t>(r.root_st.st_ino)};
  r.root = std::move(canonical);
}

fs::path HostDos::drive_host_root(char drive) {
  Resolved r;
  r.drive = drive;
  locate_root(r);
  return r.root;
}

HostDos::Resolved HostDos::resolve(std::string_view dos_path, bool allow_wildcards) {
  const DosPath path = parse_dos_path(dos_path, allow_wildcards);
  Resolved r;
  r.drive = drive_or_current(path.drive);
  locate_root(r);

  std::vector<std::string> names;
  if (!path.absolute) names = split_dos_dir(kernel_current_dir(kernel(), r.drive));
  for (const std::string& part : path.parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!names.empty()) names.pop_back();  // at the root ".." stays at the root
      continue;
    }
    names.push_back(part);
  }

  r.host_dir = r.root;
  r.host_dir_st = r.root_st;
  if (names.empty()) return r;  // the root itself
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const auto e = find_host_entry(r.host_dir, r.host_dir_st, r.root, names[i]);
    const std::string shown = std::string(1, r.drive) + ":" + r.dos_dir + "\\" + names[i];
    if (!e) throw DosError(ErrorCode::PathNotFound, shown);
    if (e->blocked) throw DosError(ErrorCode::PermissionDenied, shown);
    if (!e->is_dir()) throw DosError(ErrorCode::PathNotFound, shown);
    r.host_dir = e->host;
    r.host_dir_st = e->st;
    r.dos_dir += "\\" + names[i];
  }
  r.name = names.back();
  if (has_wildcards(r.name)) return r;
  if (auto e = find_host_entry(r.host_dir, r.host_dir_st, r.root, r.name)) {
    if (e->blocked)
      r.blocked = true;
    else
      r.entry = std::move(e);
  }
  return r;
}

fs::path HostDos::host_path(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  if (r.is_root()) return r.root;
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  return r.entry ? r.entry->host : r.new_host();
}

std::string HostDos::full_path(std::string_view dos_path) {
  const DosPath path = parse_dos_path(dos_path, true);
  const char drive = drive_or_current(path.drive);
  if (!drive_mapped(drive))
    throw DosError(ErrorCode::DeviceUnavailable, std::string("drive ") + drive + ":");
  std::vector<std::string> names;
  if (!path.absolute) names = split_dos_dir(kernel_current_dir(kernel(), drive));
  for (const std::string& part : path.parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(part);
  }
  std::string out = std::string(1, drive) + ":";
  for (const auto& n : names) out += "\\" + n;
  if (names.empty()) out += "\\";
  return out;
}

bool HostDos::exists(std::string_view dos_path) {
  try {
    Resolved r = resolve(dos_path, true);
    if (r.is_root()) return true;
    if (!has_wildcards(r.name)) return r.entry.has_value();
    const auto matches = [&](const std::string& n) {
      return !n.empty() && dos_wildcard_match(r.name, n);
    };
    for (const auto& e : list_host_dir(r.host_dir, r.root, matches))
      if (!e.blocked && !e.is_dir() && !(e.attr & kAttrHidden)) return true;
    return false;
  } catch (const DosError&) {
    return false;
  }
}

std::unique_ptr<DosFile> HostDos::open(std::string_view dos_path, OpenMode mode,
                                       int record_length) {
  Resolved r = resolve(dos_path, false);
  const std::string shown = r.is_root() ? std::string(1, r.drive) + ":\\" : r.dos_full();
  if (r.is_root() || (r.entry && r.entry->is_dir()))
    throw DosError(ErrorCode::PathFileAccessError, shown);
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, shown);
  if (mode == OpenMode::Random && (record_length < 1 || record_length > kMaxRecordLength))
    throw DosError(ErrorCode::IllegalFunctionCall,
                   shown + ": record length " + std::to_string(record_length));
  if (mode == OpenMode::Input && !r.entry) throw DosError(ErrorCode::FileNotFound, shown);
  // A read-only file is not written, whoever runs the machine (even the host's root).
  const bool read_only_file = r.entry && (r.entry->attr & kAttrReadOnly);
  if (read_only_file && (mode == OpenMode::Output || mode == OpenMode::Append))
    throw DosError(ErrorCode::PermissionDenied, shown);

  const fs::path host = r.entry ? r.entry->host : r.new_host();
  int flags = O_CLOEXEC | O_NOFOLLOW;
  switch (mode) {
    case OpenMode::Input:
      flags |= O_RDONLY;
      break;
    case OpenMode::Output:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case OpenMode::Random:
      flags |= O_RDWR | O_CREAT;
      break;
  }
  int fd = -1;
  do fd = ::open(host.c_str(), flags, 0644);
  while (fd < 0 && errno == EINTR);
  bool read_only = read_only_file;
  if (fd < 0 && mode == OpenMode::Random && r.entry &&
      (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A record file that cannot be written may still be read, as BASIC's OPEN does.
    do fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    read_only = fd >= 0;
  }
  if (fd < 0) throw_host_error(errno, shown, ErrorCode::PathNotFound);
  auto file =
      std::make_unique<HostFile>(fd, mode, mode == OpenMode::Random ? record_length : 0, shown);
  if (read_only) file->set_read_only();
  return file;
}

void HostDos::kill(std::string_view pattern) {
  Resolved r = resolve(pattern, true);
  if (r.is_root()) throw DosError(ErrorCode::FileNotFound, std::string(pattern));
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  std::vector<HostEntry> victims;
  if (has_wildcards(r.name)) {
    const auto matches = [&](const std::string& n) {
      return !n.empty() && dos_wildcard_match(r.name, n);
    };
    for (auto& e : list_host_dir(r.host_dir, r.root, matches))
      if (!e.blocked && !e.is_dir() && !(e.attr & kAttrHidden)) victims.push_back(std::move(e));
  } else if (r.entry && !r.entry->is_dir() && !(r.entry->attr & kAttrHidden)) {
    victims.push_back(*r.entry);
  }
  if (victims.empty()) throw DosError(ErrorCode::FileNotFound, r.dos_full());
  // Every match is tried; the first failure is reported after the others are gone.
  std::optional<DosError> failure;
  for (const auto& e : victims) {
    const std::string shown = std::string(1, r.drive) + ":" + r.dos_dir + "\\" + e.dos_name;
    try {
      if (e.attr & kAttrReadOnly) throw DosError(ErrorCode::PermissionDenied, shown);
      if (::unlink((r.host_dir / e.host_name).c_str()) != 0) throw_host_error(errno, shown);
    } catch (const DosError& err) {
      if (!failure) failure = err;
    }
  }
  if (failure) throw *failure;
}

void HostDos::rename(std::string_view from, std::string_view to) {
  Resolved src = resolve(from, false);
  if (src.is_root()) throw DosError(ErrorCode::PathFileAccessError, std::string(from));
  if (src.blocked) throw DosError(ErrorCode::PermissionDenied, src.dos_full());
  if (!src.entry) throw DosError(ErrorCode::FileNotFound, src.dos_full());
  Resolved dst = resolve(to, false);
  if (dst.drive != src.drive) throw DosError(ErrorCode::RenameAcrossDisks, dst.dos_full());
  if (dst.is_root()) throw DosError(ErrorCode::PathFileAccessError, std::string(to));
  if (dst.blocked) throw DosError(ErrorCode::PermissionDenied, dst.dos_full());
  if (dst.entry) {
    if (dst.entry->st.st_dev == src.entry->st.st_dev &&
        dst.entry->st.st_ino == src.entry->st.st_ino && dst.host_dir == src.host_dir)
      return;  // the same file under the same name
    throw DosError(ErrorCode::FileAlreadyExists, dst.dos_full());
  }
  const fs::path old_host = src.entry_link();
  const fs::path new_host = dst.new_host();
  if (::renameat2(AT_FDCWD, old_host.c_str(), AT_FDCWD, new_host.c_str(), RENAME_NOREPLACE) == 0)
    return;
  if (errno != EINVAL && errno != ENOSYS)
    throw_host_error(errno, dst.dos_full(), ErrorCode::PathNotFound);
  // A file system without the no-replace form: the target was checked above.
  if (::rename(old_host.c_str(), new_host.c_str()) != 0)
    throw_host_error(errno, dst.dos_full(), ErrorCode::PathNotFound);
}

void HostDos::copy(std::string_view from, std::string_view to) {
  Resolved src = resolve(from, false);
  if (src.is_root() || (src.entry && src.entry->is_dir()))
    throw DosError(ErrorCode::PathFileAccessError, std::string(from));
  if (src.blocked) throw DosError(ErrorCode::PermissionDenied, src.dos_full());
  if (!src.entry) throw DosError(ErrorCode::FileNotFound, src.dos_full());
  Resolved dst = resolve(to, false);
  if (dst.is_root() || (dst.entry && dst.entry->is_dir())) {
    // A directory as the target: the file keeps its name there.
    const std::string dir = dst.is_root() ? std::string(1, dst.drive) + ":" : dst.dos_full();
    copy(from, dir + "\\" + src.name);
    return;
  }
  if (dst.blocked) throw DosError(ErrorCode::PermissionDenied, dst.dos_full());
  if (dst.entry) {
    if (dst.entry->st.st_dev == src.entry->st.st_dev &&
        dst.entry->st.st_ino == src.entry->st.st_ino)
      throw DosError(ErrorCode::PathFileAccessError,
                     dst.dos_full() + ": a file cannot be copied onto itself");
    if (dst.entry->attr & kAttrReadOnly)
      throw DosError(ErrorCode::PermissionDenied, dst.dos_full());
  }
  const fs::path target = dst.entry ? dst.entry->host : dst.new_host();

  int in = -1;
  do in = ::open(src.entry->host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  while (in < 0 && errno == EINTR);
  if (in < 0) throw_host_error(errno, src.dos_full());
  // The copy is written beside the target and renamed over it when complete, so a
  // failed copy (disk full) leaves the old target as it was.
  std::string temp = (target.parent_path() / ".kpcopy-XXXXXX").string();
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    throw_host_error(err, dst.dos_full(), ErrorCode::PathNotFound);
  }
  try {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw_host_error(errno, src.dos_full());
      }
      if (n == 0) break;
      write_all(out, std::string_view(buf, static_cast<std::size_t>(n)), dst.dos_full());
    }
    // As DOS's COPY, the copy is not read-only even when the original is (a file copied
    // from the distribution drive must be writable where it lands).
    ::fchmod(out, (src.entry->st.st_mode & 0777) | 0200);
    const timespec times[2] = {src.entry->st.st_atim, src.entry->st.st_mtim};
    ::futimens(out, times);
    if (::close(out) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      ::close(in);
      throw_host_error(err, dst.dos_full());
    }
  } catch (...) {
    ::close(out);
    ::unlink(temp.c_str());
    ::close(in);
    throw;
  }
  ::close(in);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw_host_error(err, dst.dos_full());
  }
}

std::optional<DirEntry> HostDos::find_first(std::string_view pattern, std::uint8_t mask) {
  found_.clear();
  found_next_ = 0;
  Resolved r = resolve(pattern, true);
  const std::string pat = r.is_root() ? "*.*" : r.name;

  // The expanded memory manager's device answers a search for its name anywhere.
  if (settings_.ems_driver && !has_wildcards(pat) && pat == "EMMXXXX0") {
    DirEntry dev;
    dev.name = "EMMXXXX0";
    dev.attr = 0x40;
    found_.push_back(dev);
    return find_next();
  }

  if (mask & kAttrVolume) {
    // A search with the volume bit finds the label only, in the root directory.
    const auto label = settings_.volume_labels.find(r.drive);
    if (r.dos_dir.empty() && label != settings_.volume_labels.end() && !label->second.empty() &&
        dos_wildcard_match(pat, label_name(label->second))) {
      DirEntry vol;
      vol.name = label_name(label->second);
      vol.attr = kAttrVolume;
      found_.push_back(vol);
    }
    return find_next();
  }

  const fs::path dir = r.is_root() ? r.root : r.host_dir;
  const bool in_subdir = !r.dos_dir.empty();
  if (in_subdir && (mask & kAttrDirectory)) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
      HostEntry self;
      self.st = st;
      for (const char* special : {".", ".."}) {
        if (!dos_wildcard_match(pat, special)) continue;
        self.dos_name = special;
        self.attr = kAttrDirectory;
        found_.push_back(dir_entry(self));
      }
    }
  }
  const auto matches = [&](const std::string& n) {
    return !n.empty() && dos_wildcard_match(pat, n);
  };
  for (const auto& e : list_host_dir(dir, r.root, matches)) {
    if (e.blocked) continue;
    if (e.is_dir() && !(mask & kAttrDirectory)) continue;
    if ((e.attr & kAttrHidden) && !(mask & kAttrHidden)) continue;
    found_.push_back(dir_entry(e));
  }
  // In name order ("." and ".." stay first), whatever order the host keeps.
  std::stable_sort(found_.begin(), found_.end(), [](const DirEntry& a, const DirEntry& b) {
    const bool a_dot = a.name[0] == '.', b_dot = b.name[0] == '.';
    if (a_dot != b_dot) return a_dot;
    return !a_dot && a.name < b.name;
  });
  return find_next();
}

std::optional<DirEntry> HostDos::find_next() {
  if (found_next_ >= found_.size()) return std::nullopt;
  return found_[found_next_++];
}

void HostDos::chdir(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  if (r.is_root()) {
    set_kernel_current_dir(kernel(), r.drive, "\\");
    return;
  }
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  if (!r.entry || !r.entry->is_dir()) throw DosError(ErrorCode::PathNotFound, r.dos_full());
  const std::string dir = r.dos_dir + "\\" + r.name;
  if (dir.size() > kMaxDosDirLength || !set_kernel_current_dir(kernel(), r.drive, dir))
    throw DosError(ErrorCode::PathNotFound, r.dos_full() + ": path too long");
}

void HostDos::mkdir(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  if (r.is_root() || r.entry)
    throw DosError(ErrorCode::PathFileAccessError,
                   r.is_root() ? std::string(dos_path) : r.dos_full());
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  if (r.dos_dir.size() + 1 + r.name.size() > kMaxDosDirLength)
    throw DosError(ErrorCode::PathNotFound, r.dos_full() + ": path too long");
  if (::mkdir(r.new_host().c_str(), 0755) != 0)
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
  if (current == dir || current.rfind(dir + "\\", 0) == 0)
    throw DosError(ErrorCode::PathFileAccessError, r.dos_full() + ": current directory");
  if (::rmdir(r.entry_link().c_str()) != 0)
    throw_host_error(errno, r.dos_full(), ErrorCode::PathNotFound);
}

std::uint64_t HostDos::free_space(char drive) {
  drive = drive_or_current(drive);
  const fs::path root = drive_host_root(drive);
  struct statvfs vfs {};
  if (::statvfs(root.c_str(), &vfs) != 0)
    throw_host_error(errno, std::string("drive ") + drive + ":", ErrorCode::DiskNotReady);
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string HostDos::volume_label(char drive) {
  drive = drive_or_current(drive);
  if (!drive_mapped(drive))
    throw DosError(ErrorCode::DeviceUnavailable, std::string("drive ") + drive + ":");
  const auto it = settings_.volume_labels.find(drive);
  return it == settings_.volume_labels.end() ? std::string() : it->second;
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

namespace {

std::tm local_time(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

}  // namespace

std::string HostDos::date() {
  const std::tm tm = local_time(dos_now(kernel(), clock_));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return buf;
}

std::string HostDos::time() {
  const std::tm tm = local_time(dos_now(kernel(), clock_));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

double HostDos::timer() {
  using namespace std::chrono;
  const auto now = dos_now(kernel(), clock_);
  const std::tm tm = local_time(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  return tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + (ms < 0 ? ms + 1000 : ms) / 1000.0;
}

void HostDos::randomize(double seed) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof seed);
  std::memcpy(&bits, &seed, sizeof bits);
  rnd_state_ = bits ^ 0x9E37'79B9'7F4A'7C15ULL;
}

double HostDos::rnd() {
  // splitmix64: the same seed gives the same sequence on every machine.
  std::uint64_t z = (rnd_state_ += 0x9E37'79B9'7F4A'7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

std::string HostDos::getenv(std::string_view name) {
  return dos_env_get(environment_, name);
}

std::vector<std::string> HostDos::command_argv(std::string_view command_line, fs::path& program,
                                               fs::path& cwd) {
  std::string comspec = dos_env_get(environment_, "COMSPEC");
  if (comspec.empty()) comspec = kDefaultComspec;
  Resolved interp = resolve(comspec, false);
  if (interp.blocked) throw DosError(ErrorCode::PermissionDenied, comspec);
  if (interp.is_root() || !interp.entry || interp.entry->is_dir())
    throw DosError(ErrorCode::FileNotFound, comspec);
  program = interp.entry->host;
  if (resolve_program_) {
    if (std::optional<fs::path> direct = resolve_program_(program)) program = *direct;
  }

  const char drive = current_drive();
  Resolved here = resolve(std::string(1, drive) + ":" + kernel_current_dir(kernel(), drive), false);
  if (here.is_root())
    cwd = here.root;
  else if (here.entry && here.entry->is_dir())
    cwd = here.entry->host;
  else
    throw DosError(ErrorCode::PathNotFound, here.dos_full());

  std::string line(command_line);
  line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
  return {program.string(), "/C", line};
}

std::vector<std::string> HostDos::child_environment() {
  const fs::path machine =
      settings_.machine_dir.empty() ? fs::path() : fs::absolute(settings_.machine_dir);
  return machine_child_environment(machine, encode_dos_environment(environment_));
}

int HostDos::run(std::string_view command_line) {
  ChildProgram child;
  child.argv = command_argv(command_line, child.file, child.cwd);
  child.env = child_environment();
  HandoffGuard handoff(before_handoff_, after_handoff_);
  std::fflush(nullptr);
  try {
    return run_child(child).code;
  } catch (const DosError& e) {
    throw DosError(e.code(), dos_env_get(environment_, "COMSPEC"));
  }
}

void HostDos::exec(std::string_view command_line) {
  ChildProgram child;
  child.argv = command_argv(command_line, child.file, child.cwd);
  child.env = child_environment();
  if (before_handoff_) before_handoff_();
  std::fflush(nullptr);
  try {
    exec_child(child);
  } catch (const DosError& e) {
    if (after_handoff_) after_handoff_();
    throw DosError(e.code(), dos_env_get(environment_, "COMSPEC"));
  }
  throw DosError(ErrorCode::DeviceIoError, dos_env_get(environment_, "COMSPEC"));
}

void HostDos::set_handoff_hooks(std::function<void()> before, std::function<void()> after) {
  before_handoff_ = std::move(before);
  after_handoff_ = std::move(after);
}

std::unique_ptr<Dos> make_test_dos(const fs::path& drive_c_root, Clock& clock) {
  MachineSettings settings = MachineSettings::defaults({});
  settings.drives = {{'C', fs::absolute(drive_c_root).string()}};
  settings.printer = {PrinterDestination::Kind::None, ""};
  return std::make_unique<HostDos>(std::move(settings), KernelMemory::in_process(), clock,
                                   default_dos_environment());
}

std::unique_ptr<HostDos> make_machine_dos(const fs::path& machine_dir, Clock& clock) {
  return make_machine_dos(MachineSettings::load(machine_dir), clock);
}

std::unique_ptr<HostDos> make_machine_dos(MachineSettings settings, Clock& clock) {
  auto kernel = KernelMemory::map_file(settings.machine_dir / "kernel.mem");
  return std::make_unique<HostDos>(std::move(settings), std::move(kernel), clock,
                                   inherited_dos_environment());
}

}  // namespace kp
