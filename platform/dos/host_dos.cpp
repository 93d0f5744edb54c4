#include "platform/dos/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <unordered_set>
#include <utility>

#include "platform/core/dos_path.h"
#include "platform/core/machine_names.h"
#include "platform/core/process.h"
#include "platform/peripherals/printer.h"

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
int open_beneath(int dir_fd, const std::string& name, int flags, mode_t mode = 0) {
  flags |= O_CLOEXEC | O_NOFOLLOW;
  static bool have_openat2 = true;
  if (have_openat2) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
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
      if (errno == EXDEV) errno = ELOOP;
      return -1;
    }
  }
  int fd = -1;
  do fd = ::openat(dir_fd, name.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens a directory of `dir_fd` as a path descriptor (enough to pass through it, list it
// through openat, or enter it), never a link: a link in its place fails with ELOOP.
// `st`, when given, gets the directory's stat.
int open_dir_beneath(int dir_fd, const std::string& name, struct stat* st_out = nullptr) {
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
    errno = ELOOP;
    return -1;
  }
  if (st_out != nullptr) *st_out = st;
  return fd;
}

// Opens a regular file for reading or writing: never a link, and never left waiting on
// a pipe or a device that was put in its place (those fail with EACCES). The open is
// non-blocking for that; `keep_nonblock` leaves the flag on the descriptor, which changes
// nothing for a regular file's reads and writes (the caller clears it before the
// descriptor goes to another program).
int open_regular(int dir_fd, const std::string& name, int flags, mode_t mode = 0,
                 bool keep_nonblock = false) {
  const int fd = open_beneath(dir_fd, name, flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // Of the status flags only O_APPEND was asked for besides O_NONBLOCK, which goes.
  if (!keep_nonblock) ::fcntl(fd, F_SETFL, flags & O_APPEND);
  return fd;
}

// One entry of a host directory with the DOS name it appears under.
struct HostEntry {
  std::string host_name;
  std::string dos_name;
  struct stat st {};  // the entry itself (a link is not followed)
  std::uint8_t attr = 0;
  // A symbolic link, or something that is neither file nor directory (a device, a
  // pipe): not listed and never opened.
  bool blocked = false;
  bool is_dir() const { return !blocked && S_ISDIR(st.st_mode); }
};

std::uint8_t attributes(const HostEntry& e, int dir_fd) {
  std::uint8_t attr = 0;
  if (S_ISDIR(e.st.st_mode))
    attr |= kAttrDirectory;
  else
    attr |= kAttrArchive;
  if (!e.host_name.empty() && e.host_name[0] == '.') attr |= kAttrHidden;
  if (!S_ISDIR(e.st.st_mode) &&
      ((e.st.st_mode & 0222) == 0 || ::faccessat(dir_fd, e.host_name.c_str(), W_OK, 0) != 0))
    attr |= kAttrReadOnly;
  return attr;
}

// Completes an entry whose host name and DOS name are set from what the directory says
// of the name itself (a link is never followed: it is blocked). False when it is gone.
bool describe_entry(HostEntry& e, int dir_fd) {
  if (::fstatat(dir_fd, e.host_name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(e.st.st_mode) && !S_ISREG(e.st.st_mode)) e.blocked = true;
  if (!e.blocked) e.attr = attributes(e, dir_fd);
  return true;
}

// What identifies one state of a directory: a listing read under it is used again only
// while the directory's stat shows the same.
struct DirStamp {
  std::uint64_t dev, ino, mtime_s, mtime_ns, ctime_s, ctime_ns, size;
  bool operator==(const DirStamp&) const = default;
};

DirStamp stamp_of(const struct stat& st) {
  return DirStamp{
      static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
      static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
      static_cast<std::uint64_t>(st.st_ctim.tv_sec), static_cast<std::uint64_t>(st.st_ctim.tv_nsec),
      static_cast<std::uint64_t>(st.st_size)};
}

// The names of one host directory in byte order with their DOS names, laid out as the
// machine's store keeps them, so that a stored listing is used where it lies (mapped)
// and a look-up of one name reads only a few of its pages:
//
//   header   "KPNAMES2", the directory's stamp, the number of names, the text's size
//   entries  per name in byte order: where its host name lies in the text, its length,
//            its DOS name (up to 12 characters)
//   by_dos   the entries' numbers in order of DOS name (then number)
//   by_upper the entries' numbers in order of the host name in upper case (then number)
//   text     the host names, each followed by NUL
//
// The file's size must be exactly what the header says. A listing read from the store
// is checked entry by entry as it is used, and whole (every name, both orders) before
// it is used whole, so a damaged one is never used: the folder is read again instead.
class Listing {
 public:
  static constexpr char kMagic[8] = {'K', 'P', 'N', 'A', 'M', 'E', 'S', '2'};
  struct Header {
    char magic[8];
    DirStamp stamp;
    std::uint32_t count;
    std::uint32_t text_bytes;
  };
  struct Entry {
    std::uint32_t name_at;
    std::uint16_t name_size;
    std::uint8_t dos_size;
    std::uint8_t zero;
    char dos[12];
  };
  static_assert(sizeof(Header) == 72 && sizeof(Entry) == 20);
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (mapped_) ::munmap(const_cast<char*>(bytes_.data()), bytes_.size());
  }

  // A listing of names in byte order read now under `dir_st`, with their DOS names and
  // the kinds the directory reported.
  static std::shared_ptr<Listing> build(const struct stat& dir_st,
                                        const std::vector<std::string>& names,
                                        const std::vector<std::string>& dos,
                                        std::vector<unsigned char> kinds) {
    auto listing = std::shared_ptr<Listing>(new Listing);
    const std::size_t count = names.size();
    std::size_t text_bytes = 0;
    for (const auto& n : names) text_bytes += n.size() + 1;
    Header h{};
    std::memcpy(h.magic, kMagic, sizeof kMagic);
    h.stamp = stamp_of(dir_st);
    h.count = static_cast<std::uint32_t>(count);
    h.text_bytes = static_cast<std::uint32_t>(text_bytes);
    std::string& out = listing->own_;
    out.resize(sizeof h + count * (sizeof(Entry) + 2 * sizeof(std::uint32_t)) + text_bytes);
    std::memcpy(out.data(), &h, sizeof h);
    listing->bytes_ = out;
    listing->read_header();
    std::size_t at = 0;
    char* text = out.data() + listing->text_at_;
    std::vector<std::uint32_t> by_dos(count), by_upper(count);
    std::vector<std::string> upper(count);
    for (std::size_t i = 0; i < count; ++i) {
      Entry e{};
      e.name_at = static_cast<std::uint32_t>(at);
      e.name_size = static_cast<std::uint16_t>(names[i].size());
      e.dos_size = static_cast<std::uint8_t>(std::min<std::size_t>(dos[i].size(), sizeof e.dos));
      std::memcpy(e.dos, dos[i].data(), e.dos_size);
      std::memcpy(out.data() + sizeof h + i * sizeof(Entry), &e, sizeof e);
      std::memcpy(text + at, names[i].data(), names[i].size());
      text[at + names[i].size()] = '\0';
      at += names[i].size() + 1;
      by_dos[i] = by_upper[i] = static_cast<std::uint32_t>(i);
      upper[i] = dos_upper(names[i]);
    }
    std::sort(by_dos.begin(), by_dos.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::pair(std::string_view(dos[a]), a) < std::pair(std::string_view(dos[b]), b);
    });
    std::sort(by_upper.begin(), by_upper.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::pair(std::string_view(upper[a]), a) < std::pair(std::string_view(upper[b]), b);
    });
    if (count != 0) {
      std::memcpy(out.data() + listing->by_dos_at_, by_dos.data(), count * sizeof(std::uint32_t));
      std::memcpy(out.data() + listing->by_upper_at_, by_upper.data(),
                  count * sizeof(std::uint32_t));
    }
    listing->kinds = std::move(kinds);
    listing->checked_ = true;
    return listing;
  }

  // The stored listing in the file open as `fd`, of `size` bytes, when it is one of this
  // layout of a directory of the stamp `stamp` (an older store's file is not).
  static std::shared_ptr<Listing> map(int fd, std::size_t size, const DirStamp& stamp) {
    if (size < sizeof(Header)) return nullptr;
    void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) return nullptr;
    auto listing = std::shared_ptr<Listing>(new Listing);
    listing->bytes_ = std::string_view(static_cast<const char*>(at), size);
    listing->mapped_ = true;
    if (!listing->read_header() || !(listing->header().stamp == stamp)) return nullptr;
    return listing;
  }

  // The whole image, as the store keeps it.
  std::string_view bytes() const { return bytes_; }
  std::size_t size() const { return count_; }
  // Of an entry that valid() accepts.
  std::string_view name(std::size_t i) const {
    const Entry e = entry(i);
    return bytes_.substr(text_at_ + e.name_at, e.name_size);
  }
  std::string_view dos(std::size_t i) const {
    const Entry e = entry(i);
    return std::string_view(dos_of(i), e.dos_size);
  }

  // Whether every entry is one name of a directory in byte order, and both orders are
  // right; checked once.
  bool check_whole() const {
    if (checked_) return true;
    std::vector<bool> seen_dos(count_), seen_upper(count_);
    for (std::size_t i = 0; i < count_; ++i) {
      if (!valid(i) || (i > 0 && !(name(i - 1) < name(i)))) return false;
      const std::uint32_t d = index_at(by_dos_at_, i);
      const std::uint32_t u = index_at(by_upper_at_, i);
      if (d >= count_ || u >= count_ || seen_dos[d] || seen_upper[u]) return false;
      seen_dos[d] = seen_upper[u] = true;
    }
    for (std::size_t i = 1; i < count_; ++i) {
      const std::uint32_t d0 = index_at(by_dos_at_, i - 1), d1 = index_at(by_dos_at_, i);
      const std::uint32_t u0 = index_at(by_upper_at_, i - 1), u1 = index_at(by_upper_at_, i);
      if (std::pair(dos(d1), d1) < std::pair(dos(d0), d0)) return false;
      const int c = compare_upper(name(u1), dos_upper(name(u0)));
      if (c < 0 || (c == 0 && u1 < u0)) return false;
    }
    checked_ = true;
    return true;
  }

  enum class Found { Yes, No, Damaged };
  // The first entry in byte order that appears as `dos_name`, a canonical 8.3 name: with
  // a '~' the one of that DOS name; without, the first host name of the same letters in
  // some case. Damaged when the entry the orders lead to is no name of a directory.
  Found find(std::string_view dos_name, std::size_t& found) const {
    const bool generated = dos_name.find('~') != std::string_view::npos;
    const std::size_t order = generated ? by_dos_at_ : by_upper_at_;
    // The first place whose entry's key is not below the name.
    std::size_t lo = 0, hi = count_;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const std::uint32_t i = index_at(order, mid);
      if (i >= count_ || !valid(i)) return Found::Damaged;
      const int c = generated ? dos(i).compare(dos_name) : compare_upper(name(i), dos_name);
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == count_) return Found::No;
    const std::uint32_t i = index_at(order, lo);
    if (i >= count_ || !valid(i)) return Found::Damaged;
    if ((generated ? dos(i).compare(dos_name) : compare_upper(name(i), dos_name)) != 0)
      return Found::No;
    found = i;
    return Found::Yes;
  }

  // The kind of each name as the directory reported it (d_type) when this process read
  // it; empty for a listing taken from the store.
  std::vector<unsigned char> kinds;

 private:
  Listing() = default;

  Header header() const {
    Header h{};
    std::memcpy(&h, bytes_.data(), sizeof h);
    return h;
  }
  // The places of the parts from the header; false when the size is not the one the
  // header gives, or it is no header of this layout.
  bool read_header() {
    if (bytes_.size() < sizeof(Header)) return false;
    const Header h = header();
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) return false;
    const std::uint64_t count = h.count;
    const std::uint64_t want =
        sizeof h + count * (sizeof(Entry) + 2 * sizeof(std::uint32_t)) + h.text_bytes;
    if (want != bytes_.size()) return false;
    count_ = h.count;
    by_dos_at_ = sizeof h + count_ * sizeof(Entry);
    by_upper_at_ = by_dos_at_ + count_ * sizeof(std::uint32_t);
    text_at_ = by_upper_at_ + count_ * sizeof(std::uint32_t);
    text_bytes_ = h.text_bytes;
    return true;
  }
  Entry entry(std::size_t i) const {
    Entry e{};
    std::memcpy(&e, bytes_.data() + sizeof(Header) + i * sizeof(Entry), sizeof e);
    return e;
  }
  const char* dos_of(std::size_t i) const {
    return bytes_.data() + sizeof(Header) + i * sizeof(Entry) + offsetof(Entry, dos);
  }
  std::uint32_t index_at(std::size_t order, std::size_t k) const {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes_.data() + order + k * sizeof v, sizeof v);
    return v;
  }
  // Entry `i` is a name of a directory inside the text, followed by NUL, and a DOS name.
  bool valid(std::size_t i) const {
    const Entry e = entry(i);
    if (e.name_size == 0 || e.dos_size > sizeof e.dos ||
        static_cast<std::uint64_t>(e.name_at) + e.name_size >= text_bytes_ ||
        bytes_[text_at_ + e.name_at + e.name_size] != '\0')
      return false;
    const std::string_view n = bytes_.substr(text_at_ + e.name_at, e.name_size);
    return n != "." && n != ".." && n.find_first_of(std::string_view("/\0", 2)) == n.npos;
  }
  // The host name in upper case (as dos_upper makes it) against `key`, as <=> gives.
  static int compare_upper(std::string_view host, std::string_view key) {
    const std::size_t n = std::min(host.size(), key.size());
    for (std::size_t k = 0; k < n; ++k) {
      char c = host[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      const auto a = static_cast<unsigned char>(c), b = static_cast<unsigned char>(key[k]);
      if (a != b) return a < b ? -1 : 1;
    }
    return host.size() == key.size() ? 0 : (host.size() < key.size() ? -1 : 1);
  }

  std::string own_;  // the image of a listing read by this process
  std::string_view bytes_;
  bool mapped_ = false;
  mutable bool checked_ = false;
  std::size_t count_ = 0, by_dos_at_ = 0, by_upper_at_ = 0, text_at_ = 0, text_bytes_ = 0;
};

// Listings kept by directory. One is used again only while the directory's modification
// and change times (to the nanosecond), size and identity are the ones it was read under,
// and only when it was read well after the directory last changed: a change within the
// same timestamp tick as the reading leaves the times as they were, so a listing read
// that close to a change is not trusted. How long "well after" is depends on the file
// system (see settle_time).
//
// Kept in this process's memory, and for large folders also in the machine directory
// (names/<device>-<inode>), so the next program of the machine finds a camera folder's
// names without listing it again. So are small folders where a name was not found as it
// is (a program's optional files, a program search along the PATH, a lower-case host
// name): each new program of the machine looks again, and would otherwise read the
// folder again to learn which host name, if any, stands for the name. Small ones go in
// only while the store's own folder is small, so that looking for names in many folders
// cannot fill it. Such a file is checked like any listing against the directory's stat,
// and its names are only ever used as names inside that directory (opened beneath it,
// never through a link), so a damaged one cannot lead anywhere else. A file of the
// store is mapped, not read: a look-up reads the pages it needs.
class ListingCache {
 public:
  void set_store(const fs::path& dir) { store_ = dir; }
  void forget() { kept_.clear(); }
  // A listing found damaged: not used again, the folder is read again.
  void drop(const struct stat& dir_st) { kept_.erase({dir_st.st_dev, dir_st.st_ino}); }

  // `whole`: it is used whole (every name), so a stored one is checked whole first.
  std::shared_ptr<const Listing> find(const struct stat& dir_st, bool whole) {
    const auto it = kept_.find({dir_st.st_dev, dir_st.st_ino});
    if (it != kept_.end()) {
      const Kept& k = it->second;
      if (k.settled && matches(k.stamp, dir_st) && (!whole || k.listing->check_whole()))
        return k.listing;
      return nullptr;
    }
    if (auto stored = load(dir_st)) {
      if (whole && !stored->check_whole()) return nullptr;
      remember(dir_st, Kept{stamp_of(dir_st), true, stored});
      return stored;
    }
    return nullptr;
  }

  // `settled`: the listing was read well after the directory's last change. `missed`: it
  // was read for a name not found as it is.
  void keep(const struct stat& dir_st, std::shared_ptr<const Listing> listing, bool settled,
            bool missed) {
    if (settled && (listing->size() >= kStoreMinNames || (missed && store_has_room())))
      save(dir_st, *listing);
    remember(dir_st, Kept{stamp_of(dir_st), settled, std::move(listing)});
  }

 private:
  static constexpr std::size_t kMaxKept = 64;
  static constexpr std::size_t kStoreMinNames = 512;
  static constexpr std::size_t kMaxStoreBytes = 16 << 20;
  // The size of the store's folder up to which small listings go in (some thousands of
  // names on the host's own file systems).
  static constexpr off_t kMaxSmallStoreFolder = 64 << 10;

  struct Kept {
    DirStamp stamp;
    bool settled;
    std::shared_ptr<const Listing> listing;
  };
  static bool matches(const DirStamp& stamp, const struct stat& st) {
    return stamp == stamp_of(st);
  }
  void remember(const struct stat& st, Kept kept) {
    if (kept_.size() >= kMaxKept) kept_.clear();
    kept_[{st.st_dev, st.st_ino}] = std::move(kept);
  }
  bool store_has_room() const {
    struct stat st {};
    return !store_.empty() &&
           (::stat(store_.c_str(), &st) != 0 || st.st_size <= kMaxSmallStoreFolder);
  }
  fs::path store_file(const struct stat& st) const {
    return store_ / (std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino));
  }

  std::shared_ptr<const Listing> load(const struct stat& dir_st) const {
    if (store_.empty()) return nullptr;
    const Fd fd(::open(store_file(dir_st).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::size_t>(st.st_size) > kMaxStoreBytes)
      return nullptr;
    return Listing::map(fd.get(), static_cast<std::size_t>(st.st_size), stamp_of(dir_st));
  }

  void save(const struct stat& dir_st, const Listing& listing) const {
    if (store_.empty()) return;
    const std::string_view bytes = listing.bytes();
    if (bytes.size() > kMaxStoreBytes) return;
    ::mkdir(store_.c_str(), 0700);
    // Written whole beside its place and renamed there, so a reader sees all or nothing
    // (a file of the store is never written in place: a process may have it mapped).
    const fs::path temp = store_ / (".new-" + std::to_string(::getpid()));
    ::unlink(temp.c_str());
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return;
    std::string_view left(bytes);
    while (!left.empty()) {
      const ssize_t n = ::write(fd.get(), left.data(), left.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd.release()) != 0 || !left.empty() ||
        ::rename(temp.c_str(), store_file(dir_st).c_str()) != 0)
      ::unlink(temp.c_str());
  }

  fs::path store_;
  std::map<std::pair<dev_t, ino_t>, Kept> kept_;
};

ListingCache& listing_cache() {
  static ListingCache cache;
  return cache;
}

// How long after a change a directory's times are sure to move again at the next change:
// more than one of its file system's timestamp ticks. The host's own disk and memory file
// systems stamp nanosecond times from the kernel's clock, whose tick is at most 10 ms; times
// without nanoseconds (a disk made with small inodes keeps whole seconds), FAT's two
// seconds and a network drive's server clock get two seconds.
std::int64_t settle_time_ns(int dir_fd, const struct stat& dir_st) {
  constexpr std::int64_t kCoarse = 2'000'000'000;
  constexpr std::int64_t kFine = 20'000'000;
  if (dir_st.st_mtim.tv_nsec == 0 || dir_st.st_ctim.tv_nsec == 0) return kCoarse;
  // Asked each time a folder is read (a removable drive's device may next hold another
  // kind of file system).
  struct statfs fs {};
  if (::fstatfs(dir_fd, &fs) != 0) return kCoarse;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case TMPFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return kFine;
    default:
      return kCoarse;
  }
}

// Whether a listing read now of the directory open as `fd` may be used again while the
// directory's times stay as in `dir_st`: its times are those of `dir_st` still (looked
// at after the clock), and the clock was well past its last change.
bool listing_settled(int fd, const struct stat& dir_st) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat at_read {};
  if (::fstat(fd, &at_read) != 0 || at_read.st_dev != dir_st.st_dev ||
      at_read.st_ino != dir_st.st_ino || at_read.st_size != dir_st.st_size)
    return false;
  const auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  if (ns(at_read.st_mtim) != ns(dir_st.st_mtim) || ns(at_read.st_ctim) != ns(dir_st.st_ctim))
    return false;
  const std::int64_t changed = std::max(ns(dir_st.st_mtim), ns(dir_st.st_ctim));
  return ns(now) - changed > settle_time_ns(fd, dir_st);
}

// The listing of the directory open as `dir_fd`, whose fstat (taken before reading it)
// is `dir_st`: "." and ".." left out, in byte order, with their DOS names. `missed`: it is
// read for a name not found as it is (see ListingCache). `whole`: every name is used
// (not one looked up). `fresh`: not one kept (that was found damaged).
std::shared_ptr<const Listing> host_listing(int dir_fd, const struct stat& dir_st,
                                            const std::string& dir, bool missed = false,
                                            bool whole = true, bool fresh = false) {
  if (fresh)
    listing_cache().drop(dir_st);
  else if (auto kept = listing_cache().find(dir_st, whole))
    return kept;
  // A descriptor of its own, so the directory's read position is the listing's alone.
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool settled = fd >= 0 && listing_settled(fd, dir_st);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    throw_host_error(err, dir, ErrorCode::PathNotFound);
  }
  std::vector<std::pair<std::string, unsigned char>> read;
  while (dirent* de = ::readdir(d)) {
    const std::string_view name = de->d_name;
    if (name != "." && name != "..") read.emplace_back(name, de->d_type);
  }
  ::closedir(d);
  std::sort(read.begin(), read.end());
  std::vector<std::string> names;
  names.reserve(read.size());
  std::vector<unsigned char> kinds;
  kinds.reserve(read.size());
  for (auto& [name, kind] : read) {
    names.push_back(std::move(name));
    kinds.push_back(kind);
  }
  const std::vector<std::string> dos = assign_short_names(names);
  std::shared_ptr<const Listing> listing = Listing::build(dir_st, names, dos, std::move(kinds));
  listing_cache().keep(dir_st, listing, settled, missed);
  return listing;
}

// The entries of a host directory in byte order of their host names; with `wanted`, only
// those whose DOS name it accepts (the others are not looked at on the host at all).
std::vector<HostEntry> list_host_dir(int dir_fd, const struct stat& dir_st, const std::string& dir,
                                     const std::function<bool(std::string_view)>& wanted = {}) {
  const auto listing = host_listing(dir_fd, dir_st, dir);
  std::vector<HostEntry> entries;
  entries.reserve(wanted ? 8 : listing->size());
  for (std::size_t i = 0; i < listing->size(); ++i) {
    if (wanted && !wanted(listing->dos(i))) continue;
    HostEntry e;
    e.host_name = listing->name(i);
    e.dos_name = listing->dos(i);
    if (describe_entry(e, dir_fd)) entries.push_back(std::move(e));
  }
  return entries;
}

// Whether the directory may be listed: the answer the listing itself would give,
// without listing it. The owner bits grant the owner reading; any other case is asked
// of the host.
bool listable(int dir_fd, const struct stat& st) {
  static const uid_t self = ::geteuid();
  if (st.st_uid == self && (st.st_mode & S_IRUSR)) return true;
  return ::faccessat(dir_fd, ".", R_OK, AT_EACCESS) == 0;
}

// The entry that appears as `dos_name` (a canonical 8.3 name) in the host directory
// open as `dir_fd`, whose own stat is `dir_st`; nothing when there is none.
//
// The listing decides which host name a DOS name stands for, and most of the time one
// fstatat gives the same answer: a host name that is the DOS name itself (upper case) is
// the first in byte order of all the host names that differ from it in case alone
// (upper-case letters sort before lower-case ones), so it keeps that name, and no
// generated short name takes a name that a host name has. Any other case ("kp.cfg",
// "Readme.txt" beside "readme.txt", a generated "LONGNA~1.TXT") is decided from the
// names of the directory; only the one entry found is looked at on the host.
std::optional<HostEntry> find_host_entry(int dir_fd, const struct stat& dir_st,
                                         const std::string& dir, const std::string& dos_name) {
  HostEntry e;
  e.dos_name = dos_name;
  e.host_name = dos_name;
  // An existing name in a directory that cannot be listed stays as unreachable as the
  // listing makes it.
  if (listable(dir_fd, dir_st) && describe_entry(e, dir_fd)) return e;

  // Without a '~' only a host name of the same letters in some case can appear as this
  // name, and the first of them in byte order does.
  auto listing = host_listing(dir_fd, dir_st, dir, true, false);
  std::size_t i = 0;
  Listing::Found found = listing->find(dos_name, i);
  if (found == Listing::Found::Damaged) {
    listing = host_listing(dir_fd, dir_st, dir, true, false, true);
    found = listing->find(dos_name, i);
  }
  if (found != Listing::Found::Yes) return std::nullopt;
  e.host_name = listing->name(i);
  if (describe_entry(e, dir_fd)) return e;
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

  std::string read_record(std::int64_t record) override { return read_records(record, 1); }

  // One read for the records together: a group of items is read at every restart.
  std::string read_records(std::int64_t first, std::int64_t count) override {
    need(OpenMode::Random);
    const off_t at = offset(first);
    if (count < 1) return {};
    offset(first + count - 1);  // the last record's number is checked as the first's
    std::string out(static_cast<std::size_t>(record_length_) * static_cast<std::size_t>(count),
                    '\0');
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
  // The descriptor was opened non-blocking and kept so (see open_regular).
  void set_nonblocking() { nonblocking_ = true; }
  int native_handle() override {
    // Another program gets the descriptor: it sees the flags a blocking open gives.
    if (nonblocking_) {
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
      nonblocking_ = false;
    }
    return fd_;
  }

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
  bool nonblocking_ = false;  // O_NONBLOCK still on the descriptor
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

// A directory kept open between look-ups: its descriptor and the identity it was opened
// with. The open descriptor keeps that identity from passing to another directory, so a
// name that still shows the same device and inode is still this directory.
struct HostDos::KeptDir {
  std::shared_ptr<const Fd> fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

// A host folder's path with one more name (host paths are kept as text: they are only
// shown, and text is cheaper to extend than a path object).
void append_host_name(std::string& dir, std::string_view name) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  dir += name;
}

struct HostDos::Resolved {
  char drive = 'C';
  std::string root;      // canonical host folder of the drive (for showing)
  int root_fd = -1;      // the drive's folder, the base of every look-up (the drive map's own)
  std::string dos_dir;   // DOS form of the parent directory without the drive, "" at root
  std::string host_dir;  // host path of the parent directory (for showing)
  // The parent directory, reached without following links (perhaps a directory kept open
  // from an earlier look-up); none at the root.
  std::shared_ptr<const Fd> dir_fd;
  std::string name;                    // last DOS name; empty when the path is the root itself
  std::optional<HostEntry> entry;      // the existing, usable entry of that name
  bool blocked = false;                // the name exists but is a link (or not a file)
  DosDevice device = DosDevice::None;  // the name is a DOS device ("NUL", "PRN.TXT")
  struct stat root_st {};              // the drive's folder as it is now
  struct stat host_dir_st {};          // the parent directory as it is now

  bool is_root() const { return name.empty(); }
  // The directory the name is in (the root's own descriptor for the root itself).
  int dir() const { return dir_fd ? dir_fd->get() : root_fd; }
  // Where a new file or directory of that name goes (upper case).
  fs::path new_host() const { return host_of(name); }
  // The host path of a name of the parent directory (for showing; never opened by it).
  fs::path host_of(std::string_view host_name) const {
    std::string path = host_dir;
    append_host_name(path, host_name);
    return path;
  }
  // The host name the path stands for: the existing entry's, else the new upper-case one.
  const std::string& host_name() const { return entry ? entry->host_name : name; }
  std::string dos_full() const { return std::string(1, drive) + ":" + dos_dir + "\\" + name; }
};

namespace {

// The words DOS shows for a device that cannot take or give bytes.
[[noreturn]] void throw_device_fault(const char* what, bool writing, DosDevice device) {
  const std::string text = std::string(what) + (writing ? " writing device " : " reading device ") +
                           dos_device_name(device);
  throw DosDeviceError(ErrorCode::DeviceFault, text);
}

// A DOS device opened as a file: NUL, CON, or a printer or serial port with a destination
// (a file the bytes are appended to, or a command fed through a pipe).
class DeviceFile final : public DosFile {
 public:
  DeviceFile(Fd fd, OpenMode mode, std::string name)
      : fd_(std::move(fd)), mode_(mode), name_(std::move(name)) {}
  DeviceFile(std::unique_ptr<Printer> printer, std::string name)
      : mode_(OpenMode::Output), name_(std::move(name)), printer_(std::move(printer)) {}

  std::string read_line() override {
    if (mode_ != OpenMode::Input) throw DosError(ErrorCode::BadFileMode, name_);
    std::string line;
    bool any = false;
    while (const std::optional<char> c = next()) {
      any = true;
      if (*c == '\n') return line;
      if (*c != '\r') line += *c;
    }
    if (!any) throw DosError(ErrorCode::InputPastEnd, name_);
    return line;
  }
  bool eof() override {
    if (mode_ != OpenMode::Input || !fd_) return true;
    if (!pending_ && !ended_) pending_ = next();
    return !pending_;
  }
  void write(std::string_view text) override {
    if (mode_ == OpenMode::Input) throw DosError(ErrorCode::BadFileMode, name_);
    if (printer_)
      printer_->raw(text);
    else if (fd_)
      write_all(fd_.get(), text, name_);
  }
  void write_line(std::string_view text) override {
    std::string line(text);
    line += "\r\n";
    write(line);
  }
  std::string read_record(std::int64_t) override { throw DosError(ErrorCode::BadFileMode, name_); }
  void write_record(std::int64_t, std::string_view) override {
    throw DosError(ErrorCode::BadFileMode, name_);
  }
  int record_length() const override { return 0; }
  std::int64_t length() override { return 0; }
  int native_handle() override { return printer_ ? printer_->job_fd() : fd_.get(); }
  // Ends a print job, reporting what the command's end says.
  void finish() {
    if (printer_) printer_->end_job();
  }

 private:
  Fd fd_;
  OpenMode mode_;
  std::string name_;
  // The next byte of the device (one at a time: a keyboard line must not be read past),
  // nothing at its end or at character 26.
  std::optional<char> next() {
    if (pending_) return std::exchange(pending_, std::nullopt);
    char c = 0;
    while (!ended_ && fd_) {
      const ssize_t n = ::read(fd_.get(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\x1A') break;
      return c;
    }
    ended_ = true;
    return std::nullopt;
  }

  std::unique_ptr<Printer> printer_;
  std::optional<char> pending_;
  bool ended_ = false;
};

}  // namespace

HostDos::HostDos(MachineSettings settings, std::unique_ptr<KernelMemory> kernel, Clock& clock,
                 DosEnvironment environment)
    : settings_(std::move(settings)),
      kernel_(std::move(kernel)),
      clock_(clock),
      environment_(std::move(environment)) {
  if (!settings_.machine_dir.empty())
    listing_cache().set_store(settings_.machine_dir / kShortNameStoreFolder);
}

HostDos::~HostDos() {
  for (auto& [drive, root] : drive_roots_)
    if (root.fd >= 0) ::close(root.fd);
}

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
  DriveRoot& root = drive_roots_.at(r.drive);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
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
    const auto e = find_host_entry(r.dir(), r.host_dir_st, r.host_dir, names[i]);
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
  if (auto e = find_host_entry(r.dir(), r.host_dir_st, r.host_dir, r.name)) {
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
  const int fd = r.entry->is_dir() ? open_dir_beneath(r.dir(), r.entry->host_name)
                                   : open_regular(r.dir(), r.entry->host_name, O_RDONLY);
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
    // A device is there in every directory that is ("IF EXIST C:\DIR\NUL").
    if (r.device != DosDevice::None) return true;
    if (!has_wildcards(r.name)) return r.entry.has_value();
    const auto matches = [&](std::string_view n) {
      return !n.empty() && dos_wildcard_match(r.name, n);
    };
    for (const auto& e : list_host_dir(r.dir(), r.host_dir_st, r.host_dir, matches))
      if (!e.blocked && !e.is_dir() && !(e.attr & kAttrHidden)) return true;
    return false;
  } catch (const DosError&) {
    return false;
  }
}

std::optional<PrinterDestination> HostDos::device_destination(DosDevice device) const {
  if (device == DosDevice::Prn || device == DosDevice::Lpt1) {
    if (settings_.printer.kind == PrinterDestination::Kind::None) return std::nullopt;
    return lpt1_destination(settings_);
  }
  const std::string key = device == DosDevice::Aux ? "COM1" : dos_device_name(device);
  const auto it = settings_.device_destinations.find(key);
  if (it == settings_.device_destinations.end() ||
      it->second.kind == PrinterDestination::Kind::None)
    return std::nullopt;
  PrinterDestination dest = it->second;
  if (dest.kind == PrinterDestination::Kind::File && fs::path(dest.target).is_relative())
    dest.target = (settings_.machine_dir / dest.target).string();
  return dest;
}

std::unique_ptr<DosFile> HostDos::open_device(DosDevice device, OpenMode mode) {
  const std::string name = dos_device_name(device);
  const bool writing = mode != OpenMode::Input;
  if (device == DosDevice::Nul) {
    Fd fd(::open("/dev/null", (writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC));
    if (!fd) throw_host_error(errno, name);
    return std::make_unique<DeviceFile>(std::move(fd), mode, name);
  }
  if (device == DosDevice::Con) {
    // The machine's console as this process has it: its standard input and output.
    Fd fd(::fcntl(writing ? 1 : 0, F_DUPFD_CLOEXEC, 3));
    return std::make_unique<DeviceFile>(std::move(fd), mode, name);
  }
  // Printer and serial ports take bytes; none gives any.
  if (!writing) throw_device_fault("Read fault error", false, device);
  const std::optional<PrinterDestination> dest = device_destination(device);
  if (!dest) {
    if (device == DosDevice::Prn || device == DosDevice::Lpt1)
      throw_device_fault("Not ready error", true, device);
    throw_device_fault("Write fault error", true, device);
  }
  if (dest->kind == PrinterDestination::Kind::File) {
    Fd fd(::open(dest->target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) throw_device_fault("Write fault error", true, device);
    return std::make_unique<DeviceFile>(std::move(fd), OpenMode::Append, name);
  }
  return std::make_unique<DeviceFile>(std::make_unique<Printer>(*dest), name);
}

std::unique_ptr<DosFile> HostDos::open(std::string_view dos_path, OpenMode mode,
                                       int record_length) {
  Resolved r = resolve(dos_path, false);
  const std::string shown = r.is_root() ? std::string(1, r.drive) + ":\\" : r.dos_full();
  if (r.device != DosDevice::None) return open_device(r.device, mode);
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

  int flags = 0;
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
  int fd = open_regular(r.dir(), r.host_name(), flags, 0644, true);
  bool read_only = read_only_file;
  if (fd < 0 && mode == OpenMode::Random && r.entry &&
      (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A record file that cannot be written may still be read, as BASIC's OPEN does.
    fd = open_regular(r.dir(), r.host_name(), O_RDONLY, 0, true);
    read_only = fd >= 0;
  }
  if (fd < 0) throw_host_error(errno, shown, ErrorCode::PathNotFound);
  auto file =
      std::make_unique<HostFile>(fd, mode, mode == OpenMode::Random ? record_length : 0, shown);
  if (read_only) file->set_read_only();
  file->set_nonblocking();
  return file;
}

void HostDos::kill(std::string_view pattern) {
  Resolved r = resolve(pattern, true);
  if (r.is_root()) throw DosError(ErrorCode::FileNotFound, std::string(pattern));
  if (r.device != DosDevice::None || r.blocked)
    throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  std::vector<HostEntry> victims;
  if (has_wildcards(r.name)) {
    const auto matches = [&](std::string_view n) {
      return !n.empty() && dos_wildcard_match(r.name, n);
    };
    for (auto& e : list_host_dir(r.dir(), r.host_dir_st, r.host_dir, matches))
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
      // By name in the directory already open: whatever now has the name goes (a link
      // put there is removed itself), nothing outside the directory.
      if (::unlinkat(r.dir(), e.host_name.c_str(), 0) != 0) throw_host_error(errno, shown);
    } catch (const DosError& err) {
      if (!failure) failure = err;
    }
  }
  if (failure) throw *failure;
}

void HostDos::rename(std::string_view from, std::string_view to) {
  Resolved src = resolve(from, false);
  if (src.is_root()) throw DosError(ErrorCode::PathFileAccessError, std::string(from));
  if (src.device != DosDevice::None || src.blocked)
    throw DosError(ErrorCode::PermissionDenied, src.dos_full());
  if (!src.entry) throw DosError(ErrorCode::FileNotFound, src.dos_full());
  Resolved dst = resolve(to, false);
  if (dst.drive != src.drive) throw DosError(ErrorCode::RenameAcrossDisks, dst.dos_full());
  if (dst.is_root()) throw DosError(ErrorCode::PathFileAccessError, std::string(to));
  if (dst.device != DosDevice::None || dst.blocked)
    throw DosError(ErrorCode::PermissionDenied, dst.dos_full());
  if (dst.entry) {
    if (dst.entry->st.st_dev == src.entry->st.st_dev &&
        dst.entry->st.st_ino == src.entry->st.st_ino && dst.host_dir == src.host_dir)
      return;  // the same file under the same name
    throw DosError(ErrorCode::FileAlreadyExists, dst.dos_full());
  }
  const std::string& old_name = src.entry->host_name;
  if (::renameat2(src.dir(), old_name.c_str(), dst.dir(), dst.name.c_str(), RENAME_NOREPLACE) == 0)
    return;
  if (errno != EINVAL && errno != ENOSYS)
    throw_host_error(errno, dst.dos_full(), ErrorCode::PathNotFound);
  // A file system without the no-replace form: the target was checked above.
  if (::renameat(src.dir(), old_name.c_str(), dst.dir(), dst.name.c_str()) != 0)
    throw_host_error(errno, dst.dos_full(), ErrorCode::PathNotFound);
}

namespace {

// Copies the bytes of one descriptor to `out`, in pieces (a file of any size takes the
// same memory), with `between_pieces` called before each.
template <typename Out>
void stream_bytes(int in, const std::string& in_name, const std::function<void()>& between_pieces,
                  Out out) {
  std::vector<char> buf(65536);
  for (;;) {
    if (between_pieces) between_pieces();
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_host_error(errno, in_name);
    }
    if (n == 0) return;
    out(std::string_view(buf.data(), static_cast<std::size_t>(n)));
  }
}

}  // namespace

void HostDos::copy(std::string_view from, std::string_view to) {
  Resolved src = resolve(from, false);
  if (src.is_root() || (src.entry && src.entry->is_dir()))
    throw DosError(ErrorCode::PathFileAccessError, std::string(from));
  if (src.blocked) throw DosError(ErrorCode::PermissionDenied, src.dos_full());
  if (src.device == DosDevice::None && !src.entry)
    throw DosError(ErrorCode::FileNotFound, src.dos_full());
  Resolved dst = resolve(to, false);
  if (dst.device == DosDevice::None && (dst.is_root() || (dst.entry && dst.entry->is_dir()))) {
    // A directory as the target: the file keeps its name there.
    const std::string dir = dst.is_root() ? std::string(1, dst.drive) + ":" : dst.dos_full();
    copy(from, dir + "\\" + src.name);
    return;
  }

  // The source, as a descriptor: a file reached without links, or a device.
  std::unique_ptr<DosFile> src_device;
  Fd in;
  if (src.device != DosDevice::None) {
    src_device = open_device(src.device, OpenMode::Input);
    in = Fd(::fcntl(src_device->native_handle(), F_DUPFD_CLOEXEC, 3));
  } else {
    in = Fd(open_regular(src.dir(), src.entry->host_name, O_RDONLY));
    if (!in) throw_host_error(errno, src.dos_full());
  }

  if (dst.device != DosDevice::None) {
    auto out = open_device(dst.device, OpenMode::Output);
    stream_bytes(in.get(), src.dos_full(), long_work_check_,
                 [&](std::string_view piece) { out->write(piece); });
    if (auto* device = dynamic_cast<DeviceFile*>(out.get())) device->finish();
    return;
  }
  if (dst.blocked) throw DosError(ErrorCode::PermissionDenied, dst.dos_full());
  if (dst.entry) {
    if (src.entry && dst.entry->st.st_dev == src.entry->st.st_dev &&
        dst.entry->st.st_ino == src.entry->st.st_ino)
      throw DosError(ErrorCode::PathFileAccessError,
                     dst.dos_full() + ": a file cannot be copied onto itself");
    if (dst.entry->attr & kAttrReadOnly)
      throw DosError(ErrorCode::PermissionDenied, dst.dos_full());
  }

  // The copy is written beside the target and renamed over it when complete, so a
  // failed copy (disk full) leaves the old target as it was. The temporary file stays
  // locked until it has its place (`held`, which shares the lock, outlives the close of
  // `out`): a copy killed on the way leaves an unlocked one, which
  // remove_unfinished_copies takes for a leftover.
  std::string temp;
  Fd out;
  Fd held;
  for (int attempt = 0; attempt < 100 && !held; ++attempt) {
    temp = std::string(kCopyTempPrefix) + std::to_string(::getpid()) + "-" +
           std::to_string(copy_serial_++);
    out = Fd(open_beneath(dst.dir(), temp, O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!out) {
      if (errno != EEXIST) break;
      continue;
    }
    held = Fd(::fcntl(out.get(), F_DUPFD_CLOEXEC, 3));
    if (!held) break;
    // A lock the host cannot give still lets the copy go on (only the clean-up of
    // leftovers then leaves it alone, see remove_unfinished_copies).
    while (::flock(held.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    // Between the create and the lock a clean-up may have taken the new file for a
    // leftover and removed it: then another name.
    struct stat mine {
    }, named{};
    if (::fstat(held.get(), &mine) == 0 &&
        ::fstatat(dst.dir(), temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
      break;
    out.reset();
    held.reset();
  }
  if (!out || !held) throw_host_error(errno, dst.dos_full(), ErrorCode::PathNotFound);
  try {
    stream_bytes(in.get(), src.dos_full(), long_work_check_,
                 [&](std::string_view piece) { write_all(out.get(), piece, dst.dos_full()); });
    if (src.entry) {
      // As DOS's COPY, the copy is not read-only even when the original is (a file copied
      // from the distribution drive must be writable where it lands).
      ::fchmod(out.get(), (src.entry->st.st_mode & 0777) | 0200);
      const timespec times[2] = {src.entry->st.st_atim, src.entry->st.st_mtim};
      ::futimens(out.get(), times);
    } else {
      ::fchmod(out.get(), 0644);
    }
    if (::close(out.release()) != 0) throw_host_error(errno, dst.dos_full());
  } catch (...) {
    out.reset();
    ::unlinkat(dst.dir(), temp.c_str(), 0);
    throw;
  }
  if (::renameat(dst.dir(), temp.c_str(), dst.dir(), dst.host_name().c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dst.dir(), temp.c_str(), 0);
    throw_host_error(err, dst.dos_full());
  }
}

void HostDos::remove_unfinished_copies(std::string_view dir) {
  std::string pattern(dir);
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != ':')) pattern += '\\';
  pattern += "*.*";
  Resolved r = resolve(pattern, true);
  Fd listed(::openat(r.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed) return;
  DIR* d = ::fdopendir(listed.get());
  if (d == nullptr) return;
  listed.release();  // closed with the stream
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    if (std::string_view(e->d_name).starts_with(kCopyTempPrefix)) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    // Opened without following a link and only when a plain file; a copy under way holds
    // its lock until its file has been renamed, so a lock taken here means none is
    // writing it, and the name still being this file means nobody renamed it meanwhile.
    Fd file(open_regular(r.dir(), name, O_RDONLY));
    if (!file || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat held {
    }, named{};
    if (::fstat(file.get(), &held) == 0 &&
        ::fstatat(r.dir(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
      ::unlinkat(r.dir(), name.c_str(), 0);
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
    if (e.is_dir() && !(mask & kAttrDirectory)) return;
    if ((e.attr & kAttrHidden) && !(mask & kAttrHidden)) return;
    found_.push_back(dir_entry(e));
  };
  if (!r.is_root() && !has_wildcards(pat)) {
    // One name: the look-up of the path has found the one entry that appears under it.
    if (r.entry) take(*r.entry);
    return find_next();
  }
  const auto matches = [&](std::string_view n) { return !n.empty() && dos_wildcard_match(pat, n); };
  for (const auto& e : list_host_dir(r.dir(), r.host_dir_st, r.host_dir, matches)) {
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

std::vector<DirEntry> HostDos::subdirectories(std::string_view dir) {
  std::string pattern(dir);
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != ':')) pattern += '\\';
  pattern += "*.*";
  Resolved r = resolve(pattern, true);
  std::vector<DirEntry> out;
  const auto listing = host_listing(r.dir(), r.host_dir_st, r.host_dir);
  // The kinds the directory reported when it was read decide; only an entry of unknown
  // kind (or a listing from the store) is looked at on the host. A link is no directory
  // here, as everywhere.
  const bool kinds_known = listing->kinds.size() == listing->size();
  for (std::size_t i = 0; i < listing->size(); ++i) {
    HostEntry e;
    e.host_name = listing->name(i);
    e.dos_name = listing->dos(i);
    if (!kinds_known || listing->kinds[i] == DT_UNKNOWN) {
      if (::fstatat(r.dir(), e.host_name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(e.st.st_mode))
        continue;
    } else if (listing->kinds[i] == DT_DIR) {
      e.st.st_mode = S_IFDIR;
    } else {
      continue;
    }
    DirEntry d;
    d.name = e.dos_name;
    d.attr = attributes(e, r.dir());
    out.push_back(std::move(d));
  }
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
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
  // The directory itself is reached the same way as every step before it.
  Fd dir(open_dir_beneath(r.dir(), r.entry->host_name));
  if (!dir)
    throw DosError(errno == ELOOP ? ErrorCode::PermissionDenied : ErrorCode::PathNotFound,
                   r.dos_full());
  const std::string path = r.dos_dir + "\\" + r.name;
  if (path.size() > kMaxDosDirLength || !set_kernel_current_dir(kernel(), r.drive, path))
    throw DosError(ErrorCode::PathNotFound, r.dos_full() + ": path too long");
}

void HostDos::mkdir(std::string_view dos_path) {
  Resolved r = resolve(dos_path, false);
  if (r.is_root() || r.entry || r.device != DosDevice::None)
    throw DosError(ErrorCode::PathFileAccessError,
                   r.is_root() ? std::string(dos_path) : r.dos_full());
  if (r.blocked) throw DosError(ErrorCode::PermissionDenied, r.dos_full());
  if (r.dos_dir.size() + 1 + r.name.size() > kMaxDosDirLength)
    throw DosError(ErrorCode::PathNotFound, r.dos_full() + ": path too long");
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
  if (current == dir || current.rfind(dir + "\\", 0) == 0)
    throw DosError(ErrorCode::PathFileAccessError, r.dos_full() + ": current directory");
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
                                               int& cwd_fd) {
  std::string comspec = dos_env_get(environment_, "COMSPEC");
  if (comspec.empty()) comspec = kDefaultComspec;
  Resolved interp = resolve(comspec, false);
  if (interp.blocked) throw DosError(ErrorCode::PermissionDenied, comspec);
  if (interp.is_root() || !interp.entry || interp.entry->is_dir())
    throw DosError(ErrorCode::FileNotFound, comspec);
  program = interp.host_of(interp.entry->host_name);
  if (resolve_program_) {
    if (std::optional<fs::path> direct = resolve_program_(program)) program = *direct;
  }

  // The working directory is handed over as a descriptor reached like every DOS path.
  const char drive = current_drive();
  Resolved here = resolve(std::string(1, drive) + ":" + kernel_current_dir(kernel(), drive), false);
  Fd cwd;
  if (here.is_root())
    cwd = Fd(::fcntl(here.root_fd, F_DUPFD_CLOEXEC, 0));
  else if (here.entry && here.entry->is_dir())
    cwd = Fd(open_dir_beneath(here.dir(), here.entry->host_name));
  if (!cwd) throw DosError(ErrorCode::PathNotFound, here.dos_full());

  std::string line(command_line);
  line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
  cwd_fd = cwd.release();
  return {program.string(), "/C", line};
}

std::vector<std::string> HostDos::child_environment() {
  const fs::path machine =
      settings_.machine_dir.empty() ? fs::path() : fs::absolute(settings_.machine_dir);
  return machine_child_environment(machine, encode_dos_environment(environment_));
}

int HostDos::run(std::string_view command_line) {
  ChildProgram child;
  int cwd_fd = -1;
  child.argv = command_argv(command_line, child.file, cwd_fd);
  const Fd cwd(cwd_fd);
  child.cwd_fd = cwd.get();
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
  int cwd_fd = -1;
  child.argv = command_argv(command_line, child.file, cwd_fd);
  const Fd cwd(cwd_fd);
  child.cwd_fd = cwd.get();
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

void HostDos::reload_settings(MachineSettings settings) {
  settings_ = std::move(settings);
  // The folders of the drives as they were mapped are let go; the next look-up opens
  // them as the new map says.
  while (!drive_roots_.empty()) forget_root(drive_roots_.begin()->first);
}

void HostDos::set_handoff_hooks(std::function<void()> before, std::function<void()> after) {
  before_handoff_ = std::move(before);
  after_handoff_ = std::move(after);
}

void forget_kept_listings() {
  listing_cache().forget();
}

std::unique_ptr<Dos> make_test_dos(const fs::path& drive_c_root, Clock& clock) {
  MachineSettings settings = MachineSettings::defaults({});
  settings.drives = {{'C', fs::absolute(drive_c_root).string()}};
  settings.printer = {PrinterDestination::Kind::None, ""};
  return std::make_unique<HostDos>(std::move(settings), KernelMemory::in_process(), clock,
                                   default_dos_environment());
}

std::unique_ptr<HostDos> make_machine_dos(MachineSettings settings, Clock& clock) {
  // A process of an outside session works on that session's current directories.
  auto kernel = KernelMemory::map_file(process_machine_paths(settings.machine_dir).kernel());
  return std::make_unique<HostDos>(std::move(settings), std::move(kernel), clock,
                                   inherited_dos_environment());
}

}  // namespace kp
