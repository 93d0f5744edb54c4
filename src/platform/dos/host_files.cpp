// Files and devices: the DOS open modes on host files, the DOS devices, deleting,
// renaming and copying files.
#include "platform/dos/host_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/dos_path.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/short_name_cache.h"
#include "platform/peripherals/printer.h"

namespace kp {

namespace fs = std::filesystem;
using namespace host_fs;

namespace {

constexpr std::int64_t kMaxRecord = 0x7FFFFFFF;
constexpr int kMaxRecordLength = 32767;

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

namespace {

// Whether the host's write test (faccessat, which asks with the real ids and, for any
// user but root, without privileges) grants what an open for writing just granted: for
// root, whose test keeps its privileges, and for the file's owner, whom the mode's owner
// bits decide alike; for anyone else a privilege may have let the open through.
bool write_test_agrees(const struct stat& st) {
  static const uid_t self = ::geteuid();
  return self == 0 || (st.st_uid == self && (st.st_mode & S_IWUSR) != 0);
}

}  // namespace

// The host name that is the DOS name itself is the one the look-up finds whenever it
// exists in a directory that may be listed (find_host_entry), so a plain file of that name
// is opened at once, and the open and its fstat tell what a look at the name, the host's
// write test and the open after them would. The open neither creates nor truncates: where
// it finds no plain file, or where the write test might say otherwise, nothing has
// changed, and the look-up decides as before. The process must have the ids it was
// started with (the write test asks with the real ids, an open uses the effective ones).
std::unique_ptr<DosFile> HostDos::open_named(Resolved& r, OpenMode mode, int record_length,
                                             bool& exact_missing) {
  static const bool own_ids = ::getauxval(AT_SECURE) == 0;
  if (!own_ids || !listable(r.dir(), r.host_dir_st)) return nullptr;
  int flags = O_NOCTTY;
  switch (mode) {
    case OpenMode::Input:
      flags |= O_RDONLY;
      break;
    case OpenMode::Output:
      flags |= O_WRONLY;
      break;
    case OpenMode::Append:
      flags |= O_WRONLY | O_APPEND;
      break;
    case OpenMode::Random:
      flags |= O_RDWR;
      break;
  }
  Fd fd(open_beneath(r.dir(), r.name, flags | O_NONBLOCK));
  if (!fd) {
    exact_missing = errno == ENOENT;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const std::string shown = r.dos_full();
  // A read-only file is not written, whoever runs the machine (even the host's root).
  const bool read_only = (st.st_mode & 0222) == 0;
  if (read_only && (mode == OpenMode::Output || mode == OpenMode::Append))
    throw DosError(ErrorCode::PermissionDenied, shown);
  if (!read_only && mode != OpenMode::Input && !write_test_agrees(st)) return nullptr;
  if (mode == OpenMode::Output) {
    int rc = -1;
    do rc = ::ftruncate(fd.get(), 0);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) throw_host_error(errno, shown, ErrorCode::PathNotFound);
  }
  auto file = std::make_unique<HostFile>(fd.release(), mode,
                                         mode == OpenMode::Random ? record_length : 0, shown);
  if (read_only) file->set_read_only();
  file->set_nonblocking();
  return file;
}

std::unique_ptr<DosFile> HostDos::open(std::string_view dos_path, OpenMode mode,
                                       int record_length) {
  // A record length out of range is reported after what the look-up finds (a directory,
  // a link), so only a good one lets the file be opened by its name first.
  const bool length_ok =
      mode != OpenMode::Random || (record_length >= 1 && record_length <= kMaxRecordLength);
  Resolved r = resolve(dos_path, false, length_ok ? LastName::Defer : LastName::LookUp);
  if (r.last_deferred) {
    // A name that a kept listing shows missing is not opened in vain first.
    bool exact_missing = listed_missing(r.host_dir_st, r.name);
    if (!exact_missing) {
      if (auto file = open_named(r, mode, record_length, exact_missing)) return file;
    }
    look_up_last(r, exact_missing);
  }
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
  const bool read_only_file = r.entry && (r.entry_with_attributes().attr & kAttrReadOnly);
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
    for (auto& e : list_host_dir(*listing_clock_, r.dir(), r.host_dir_st, r.host_dir, matches))
      if (!e.blocked && !e.is_dir() && !(e.attr & kAttrHidden)) victims.push_back(std::move(e));
  } else if (r.entry && !r.entry->is_dir() && !(r.entry->attr & kAttrHidden)) {
    victims.push_back(r.entry_with_attributes());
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
  Resolved dst = resolve(to, false, LastName::LookUp, &src);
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

void HostDos::copy(std::string_view from, std::string_view to) {
  Resolved src = resolve(from, false);
  if (src.is_root() || (src.entry && src.entry->is_dir()))
    throw DosError(ErrorCode::PathFileAccessError, std::string(from));
  if (src.blocked) throw DosError(ErrorCode::PermissionDenied, src.dos_full());
  if (src.device == DosDevice::None && !src.entry)
    throw DosError(ErrorCode::FileNotFound, src.dos_full());
  Resolved dst = resolve(to, false, LastName::LookUp, &src);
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
    if (dst.entry_with_attributes().attr & kAttrReadOnly)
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

}  // namespace kp
