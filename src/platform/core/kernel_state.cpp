/*
 * Keeps one KernelState block, either mapped from a file and shared between processes or private
 * to this one, and gives checked access to its directories and clock. KernelMemory owns the block;
 * the free functions work on a KernelState reference and so serve both kinds. The date and time
 * setters read the present time through dos_now, change some fields and store only a new offset.
 * Nothing here locks the block, so a reader has to cope with whatever it finds there.
 */
#include "platform/core/kernel_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "platform/core/dos_path.h"
#include "platform/core/errors.h"

namespace kp {

void reset_kernel_state(KernelState& ks) {
  // Clears the padding and unused directory bytes too, so each directory set below is already
  // NUL-terminated.
  std::memset(static_cast<void*>(&ks), 0, sizeof ks);
  ks.magic = kKernelMagic;
  ks.size = sizeof(KernelState);
  ks.current_drive = 'C';
  for (auto& dir : ks.current_dir) dir[0] = '\\';
}

KernelMemory::KernelMemory(KernelState* state, std::size_t mapped_bytes)
    : state_(state), mapped_bytes_(mapped_bytes) {}

KernelMemory::~KernelMemory() {
  // The size also tells where the block came from: map_file passes a nonzero size, in_process
  // passes 0 for a block made with new.
  if (mapped_bytes_ != 0)
    munmap(state_, mapped_bytes_);
  else
    delete state_;
}

std::unique_ptr<KernelMemory> KernelMemory::in_process() {
  auto* ks = new KernelState;
  reset_kernel_state(*ks);
  return std::unique_ptr<KernelMemory>(new KernelMemory(ks, 0));
}

int open_machine_file(const std::filesystem::path& file, struct stat* st) {
  int fd = -1;
  // Non-blocking, so that a FIFO put in the file's place is never waited on.
  do fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat own {};
  if (st == nullptr) st = &own;
  // Checked on the open descriptor, not on the path, so the answer holds for the very file that
  // was opened.
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    // Set after close, which could itself change errno.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

const void* map_machine_file_read_only(const std::filesystem::path& file, std::size_t bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Touching mapped pages past the end of a file raises SIGBUS, so a shorter file must be refused
  // before it is mapped.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) != bytes) {
    ::close(fd);
    return nullptr;
  }
  void* p = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  return p == MAP_FAILED ? nullptr : p;
}

std::unique_ptr<KernelMemory> KernelMemory::map_file(const std::filesystem::path& file) {
  struct stat st {};
  const int fd = open_machine_file(file, &st);
  if (fd < 0) throw std::runtime_error("cannot open kernel state " + file.string());
  const std::size_t bytes = sizeof(KernelState);
  // A file just created has size 0 and therefore counts as fresh, like one of another layout's
  // size.
  const bool fresh = static_cast<std::size_t>(st.st_size) != bytes;
  if (fresh && ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot size kernel state " + file.string());
  }
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) throw std::runtime_error("cannot map kernel state " + file.string());
  auto* ks = static_cast<KernelState*>(p);
  // A file of the right size can still hold something else, so the header is tested as well. The
  // mapping is shared: a reset here is seen by every process that maps the file.
  if (fresh || ks->magic != kKernelMagic || ks->size != bytes) reset_kernel_state(*ks);
  return std::unique_ptr<KernelMemory>(new KernelMemory(ks, bytes));
}

namespace {

// Gives 0 to 25 for a letter of either case ('c' is 99, becomes 67, gives 2), or -1 for anything
// else, which callers must test before indexing.
int drive_index(char drive) {
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
  if (drive < 'A' || drive > 'Z') return -1;
  return drive - 'A';
}

std::tm local_tm(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Moves the offset so that the machine's local time becomes the broken-down time wanted
// (whose fields are checked against what mktime makes of them).
bool set_local(KernelState& ks, const Clock& clock, std::tm wanted) {
  const std::tm asked = wanted;
  // Lets mktime work out whether summer time applies on the wanted day, instead of keeping the
  // flag of the day the fields came from.
  wanted.tm_isdst = -1;
  const std::time_t t = std::mktime(&wanted);
  // mktime does not refuse an impossible date but rolls it over: 31 February comes back as a day
  // in March. Comparing the fields catches this, and also an hour skipped when summer time starts.
  if (t == static_cast<std::time_t>(-1) || wanted.tm_year != asked.tm_year ||
      wanted.tm_mon != asked.tm_mon || wanted.tm_mday != asked.tm_mday ||
      wanted.tm_hour != asked.tm_hour || wanted.tm_min != asked.tm_min ||
      wanted.tm_sec != asked.tm_sec)
    return false;
  const std::time_t host = std::chrono::system_clock::to_time_t(clock.now());
  // The offset is replaced, not added to: wanted second 1000 with the host at 400 gives 600,
  // whatever was stored before.
  ks.clock_offset_s = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(host);
  return true;
}

}  // namespace

std::string kernel_current_dir(const KernelState& ks, char drive) {
  const int i = drive_index(drive);
  if (i < 0) return "\\";
  const char* dir = ks.current_dir[i];
  // Bounded, because the stored bytes may lack a terminating NUL.
  const std::size_t len = strnlen(dir, sizeof ks.current_dir[i]);
  if (len == 0 || dir[0] != '\\') return "\\";
  // Any process of the machine may write this memory: what it holds is taken as a typed
  // path would be, so "\..\.." stays at the root and a bad name gives the root.
  std::vector<std::string> names;
  std::size_t start = 1;
  // Runs one step past the last character so that the final name is closed like the others.
  // "\A\..\B" pushes A, pops it, pushes B and gives "\B".
  for (std::size_t k = 1; k <= len; ++k) {
    if (k < len && dir[k] != '\\') continue;
    const std::string_view part(dir + start, k - start);
    start = k + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    try {
      names.push_back(check_dos_name(part));
    } catch (const DosError&) {
      return "\\";
    }
  }
  std::string out;
  for (const std::string& n : names) out += "\\" + n;
  if (out.empty() || out.size() > kMaxDosDirLength) return "\\";
  return out;
}

bool set_kernel_current_dir(KernelState& ks, char drive, std::string_view dos_dir) {
  const int i = drive_index(drive);
  // One byte stays free for the NUL, so at most 67 characters fit.
  if (i < 0 || dos_dir.size() >= sizeof ks.current_dir[i]) return false;
  char buf[sizeof ks.current_dir[0]] = {};
  std::memcpy(buf, dos_dir.data(), dos_dir.size());
  if (buf[0] != '\\') return false;
  // Copies the whole zero-filled buffer, so nothing of a longer old path stays behind the new one.
  std::memcpy(ks.current_dir[i], buf, sizeof buf);
  return true;
}

std::chrono::system_clock::time_point dos_now(const KernelState& ks, const Clock& clock) {
  return clock.now() + std::chrono::seconds(ks.clock_offset_s);
}

bool set_dos_date(KernelState& ks, const Clock& clock, int year, int month, int day) {
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  // Starting from the machine's present local time keeps the time of day while the date changes.
  // The day is only checked against 31 above; set_local refuses days the month lacks.
  std::tm tm = local_tm(std::chrono::system_clock::to_time_t(dos_now(ks, clock)));
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  return set_local(ks, clock, tm);
}

bool set_dos_time(KernelState& ks, const Clock& clock, int hour, int minute, int second) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  // Uses the machine's date, not the host's, so a date set earlier survives a change of time.
  std::tm tm = local_tm(std::chrono::system_clock::to_time_t(dos_now(ks, clock)));
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return set_local(ks, clock, tm);
}

}  // namespace kp
