#include "platform/dos/short_name_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "platform/core/dos_path.h"
#include "platform/core/host_write.h"

namespace kp {
namespace host_fs {

namespace fs = std::filesystem;

namespace {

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

  // Whether a listing kept in memory, still the directory's, shows no host name that
  // appears as `dos_name`; false where none is kept (nothing is read for it).
  bool shows_missing(const struct stat& dir_st, const std::string& dos_name) const {
    const auto it = kept_.find({dir_st.st_dev, dir_st.st_ino});
    if (it == kept_.end() || !it->second.settled || !matches(it->second.stamp, dir_st))
      return false;
    std::size_t i = 0;
    return it->second.listing->find(dos_name, i) == Listing::Found::No;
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
    const bool written = write_all_bytes(fd.get(), bytes) == 0;
    if (::close(fd.release()) != 0 || !written ||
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
// at after the clock), and the host clock was well past its last change.
bool listing_settled(const Clock& host_clock, int fd, const struct stat& dir_st) {
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(host_clock.now().time_since_epoch())
          .count();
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
  return now - changed > settle_time_ns(fd, dir_st);
}

// The listing of the directory open as `dir_fd`, whose fstat (taken before reading it)
// is `dir_st`: "." and ".." left out, in byte order, with their DOS names. `missed`: it is
// read for a name not found as it is (see ListingCache). `whole`: every name is used
// (not one looked up). `fresh`: not one kept (that was found damaged).
std::shared_ptr<const Listing> host_listing(const Clock& host_clock, int dir_fd,
                                            const struct stat& dir_st, const std::string& dir,
                                            bool missed = false, bool whole = true,
                                            bool fresh = false) {
  if (fresh)
    listing_cache().drop(dir_st);
  else if (auto kept = listing_cache().find(dir_st, whole))
    return kept;
  // A descriptor of its own, so the directory's read position is the listing's alone.
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool settled = fd >= 0 && listing_settled(host_clock, fd, dir_st);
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
}  // namespace

void set_short_name_store(const fs::path& dir) {
  listing_cache().set_store(dir);
}

std::vector<HostEntry> list_host_dir(const Clock& host_clock, int dir_fd, const struct stat& dir_st,
                                     const std::string& dir,
                                     const std::function<bool(std::string_view)>& wanted,
                                     bool read_only) {
  const auto listing = host_listing(host_clock, dir_fd, dir_st, dir);
  std::vector<HostEntry> entries;
  entries.reserve(wanted ? 8 : listing->size());
  for (std::size_t i = 0; i < listing->size(); ++i) {
    if (wanted && !wanted(listing->dos(i))) continue;
    HostEntry e;
    e.host_name = listing->name(i);
    e.dos_name = listing->dos(i);
    if (describe_entry(e, dir_fd, read_only)) entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<HostEntry> list_host_subdirectories(const Clock& host_clock, int dir_fd,
                                                const struct stat& dir_st, const std::string& dir) {
  const auto listing = host_listing(host_clock, dir_fd, dir_st, dir);
  std::vector<HostEntry> out;
  const bool kinds_known = listing->kinds.size() == listing->size();
  for (std::size_t i = 0; i < listing->size(); ++i) {
    HostEntry e;
    e.host_name = listing->name(i);
    e.dos_name = listing->dos(i);
    if (!kinds_known || listing->kinds[i] == DT_UNKNOWN) {
      if (::fstatat(dir_fd, e.host_name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISDIR(e.st.st_mode))
        continue;
    } else if (listing->kinds[i] == DT_DIR) {
      e.st.st_mode = S_IFDIR;
    } else {
      continue;
    }
    e.attr = attributes(e, dir_fd);
    out.push_back(std::move(e));
  }
  return out;
}

// The owner bits grant the owner reading; any other case is asked of the host.
bool listable(int dir_fd, const struct stat& st) {
  static const uid_t self = ::geteuid();
  if (st.st_uid == self && (st.st_mode & S_IRUSR)) return true;
  return ::faccessat(dir_fd, ".", R_OK, AT_EACCESS) == 0;
}

// The listing decides which host name a DOS name stands for, and most of the time one
// fstatat gives the same answer: a host name that is the DOS name itself (upper case) is
// the first in byte order of all the host names that differ from it in case alone
// (upper-case letters sort before lower-case ones), so it keeps that name, and no
// generated short name takes a name that a host name has. Any other case ("kp.cfg",
// "Readme.txt" beside "readme.txt", a generated "LONGNA~1.TXT") is decided from the
// names of the directory; only the one entry found is looked at on the host.
bool listed_missing(const struct stat& dir_st, const std::string& dos_name) {
  return listing_cache().shows_missing(dir_st, dos_name);
}

std::optional<HostEntry> find_host_entry(const Clock& host_clock, int dir_fd,
                                         const struct stat& dir_st, const std::string& dir,
                                         const std::string& dos_name, FindHow how) {
  // A listing that is still the folder's has every host name of it, the one that is the
  // DOS name too: a name it does not show is not there (the optional files a program
  // looks for again and again), and the folder need not be asked.
  if (!how.exact_missing && listed_missing(dir_st, dos_name)) return std::nullopt;
  HostEntry e;
  e.dos_name = dos_name;
  e.host_name = dos_name;
  // An existing name in a directory that cannot be listed stays as unreachable as the
  // listing makes it.
  if (!how.exact_missing && listable(dir_fd, dir_st) && describe_entry(e, dir_fd, how.read_only))
    return e;

  // Without a '~' only a host name of the same letters in some case can appear as this
  // name, and the first of them in byte order does.
  auto listing = host_listing(host_clock, dir_fd, dir_st, dir, true, false);
  std::size_t i = 0;
  Listing::Found found = listing->find(dos_name, i);
  if (found == Listing::Found::Damaged) {
    listing = host_listing(host_clock, dir_fd, dir_st, dir, true, false, true);
    found = listing->find(dos_name, i);
  }
  if (found != Listing::Found::Yes) return std::nullopt;
  e.host_name = listing->name(i);
  if (describe_entry(e, dir_fd, how.read_only)) return e;
  return std::nullopt;
}

}  // namespace host_fs

void forget_kept_listings() {
  host_fs::listing_cache().forget();
}

}  // namespace kp
