// The machine directory: creation with defaults, program stubs, process set-up.
#include "kpdos/machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "platform/core/host_write.h"
#include "platform/core/kernel_state.h"
#include "platform/core/machine_settings.h"
#include "platform/core/video_memory.h"

namespace kp {
namespace fs = std::filesystem;

namespace {

// The programs of the distribution floppy A: under their DOS names, each a stub of the
// built host program (placed only where that program was built).
constexpr std::array<DistributionProgram, 13> kDistribution{{
    {"KIVOPANE.EXE", "kivopane"},
    {"INSTALL.EXE", "install"},
    {"KP1.EXE", "kp1"},
    {"PROBE87.EXE", "probe87"},
    {"KPO.EXE", "kpo"},
    {"REBOOT.COM", "kpreboot"},
    {"KPVIEW.EXE", "kpview"},
    {"CALC.EXE", "kpcalc"},
    {"ORG.EXE", "kporg"},
    {"TRACKER.EXE", "kptracker"},
    {"PKZIP.EXE", "kppkzip"},
    {"PKUNZIP.EXE", "kppkunzip"},
    {"LHA.EXE", "kplha"},
}};

// The archivers the shell's backup screen runs by name: outside programs a DOS user keeps
// on the search path, so they live in C:\ (on the PATH of the default AUTOEXEC.BAT)
// besides their copies on the distribution floppy.
constexpr std::array<std::string_view, 3> kPathTools{"PKZIP.EXE", "PKUNZIP.EXE", "LHA.EXE"};

// Writes a file whole through a temporary one renamed over it, so a failed write leaves
// the old file as it was.
void write_file_atomically(const fs::path& file, std::string_view text, mode_t mode) {
  const fs::path tmp = file.string() + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw MachineError("cannot write " + tmp.string() + ": " + std::strerror(errno));
  if (const int err = write_all_bytes(fd, text); err != 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw MachineError("cannot write " + tmp.string() + ": " + std::strerror(err));
  }
  ::fchmod(fd, mode);  // the umask may have taken the execute bits
  if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw MachineError("cannot write " + file.string() + ": " + std::strerror(err));
  }
}

// Creates a file with `text` unless something of that name is there already.
void create_if_missing(const fs::path& file, std::string_view text, mode_t mode = 0644) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) return;
  write_file_atomically(file, text, mode);
}

// The installer on the distribution floppy: while it is there, the floppy is whole.
constexpr std::string_view kInstallerName = "INSTALL.EXE";

// Drive A:'s folder with the distribution: the stubs of the built programs and, through
// `distribution`, the rest, each only where it is missing.
void write_floppy(const fs::path& a, const fs::path& programs,
                  const ProgramDirWriter& distribution) {
  make_machine_folder(a);
  std::error_code ec;
  for (const auto& program : kDistribution) {
    const fs::path host = programs / program.host_name;
    if (fs::is_regular_file(host, ec)) place_program_stub(a / program.dos_name, host);
  }
  if (distribution) distribution(a, programs);
}

}  // namespace

std::string crlf_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (auto line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

fs::path default_machine_dir() {
  if (const char* dir = std::getenv(kMachineVariable); dir && *dir) return fs::absolute(dir);
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data && data[0] == '/')
    return fs::path(data) / "kivopane";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "kivopane";
  throw MachineError("no machine directory: set HOME, XDG_DATA_HOME or KPDOS_MACHINE");
}

fs::path program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

std::span<const DistributionProgram> distribution_programs() {
  return kDistribution;
}

std::string default_autoexec_bat(std::string_view environment_name) {
  const std::string rem = "REM " + std::string(environment_name);
  // The installer runs from the distribution floppy (its own directory, which it writes
  // to) until it has put KP.BAT in place; after that every boot goes straight into the
  // shell's batch loop.
  return crlf_lines({rem, "@ECHO OFF", "PROMPT $P$G", "PATH C:\\KIVOPANE;C:\\",
                     "IF EXIST C:\\KIVOPANE\\KP.BAT GOTO KP",
                     "IF NOT EXIST A:\\INSTALL.EXE GOTO END", "A:", "CD \\", "INSTALL",
                     "C:", "IF NOT EXIST C:\\KIVOPANE\\KP.BAT GOTO END", ":KP",
                     "C:", "CD \\KIVOPANE", "KP", ":END"});
}

std::string default_config_sys() {
  return crlf_lines({"FILES=30", "BUFFERS=20"});
}

std::string marker_cleanup_stand_in_text() {
  return "#!/bin/sh\nrm -f KP1.DAT\n";
}

void place_program_stub(const fs::path& file, const fs::path& program) {
  const std::string wanted = program_stub_text(program);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) {
    const std::optional<std::string> current = read_small_file(file, kMaxStubBytes);
    if (!current || !is_program_stub(*current) || *current == wanted) return;
  }
  write_file_atomically(file, wanted, 0755);
}

void make_machine_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw MachineError("cannot create " + dir.string() + ": " + ec.message());
}

void create_file_if_missing(const fs::path& file, std::string_view text, bool executable) {
  create_if_missing(file, text, executable ? 0755 : 0644);
}

MachinePaths prepare_machine(const fs::path& dir, const fs::path& programs,
                             const ProgramDirWriter& ready_shell,
                             const ProgramDirWriter& distribution) {
  MachinePaths paths{fs::absolute(dir).lexically_normal()};
  std::error_code exists_ec;
  const bool is_new = !fs::exists(paths.settings(), exists_ec);
  MachineSettings settings = [&] {
    try {
      return MachineSettings::create_default(paths.dir);
    } catch (const std::runtime_error& e) {
      throw MachineError(e.what());
    }
  }();

  if (const fs::path c = settings.drive_root('C'); !c.empty()) {
    make_machine_folder(c);
    create_if_missing(c / "AUTOEXEC.BAT", default_autoexec_bat());
    create_if_missing(c / "CONFIG.SYS", default_config_sys());
    place_program_stub(c / "COMMAND.COM", programs / kInterpreterProgram);
    if (is_new && ready_shell) ready_shell(c, programs);
    std::error_code ec;
    for (const auto& program : kDistribution) {
      if (std::find(kPathTools.begin(), kPathTools.end(), program.dos_name) == kPathTools.end())
        continue;
      const fs::path host = programs / program.host_name;
      if (fs::is_regular_file(host, ec)) place_program_stub(c / program.dos_name, host);
    }
    // The stubs in the shell's program directory follow the build like the others.
    for (const auto& program : kDistribution) {
      const fs::path stub = c / kShellFolder / program.dos_name;
      const fs::path host = programs / program.host_name;
      if (fs::exists(fs::symlink_status(stub, ec)) && fs::is_regular_file(host, ec))
        place_program_stub(stub, host);
    }
  }
  if (const fs::path a = settings.drive_root('A'); !a.empty())
    write_floppy(a, programs, distribution);
  return paths;
}

void restore_distribution(const fs::path& floppy, const fs::path& programs,
                          const ProgramDirWriter& distribution) {
  std::error_code ec;
  if (floppy.empty() || fs::exists(fs::symlink_status(floppy / kInstallerName, ec))) return;
  write_floppy(floppy, programs, distribution);
}

MachinePaths existing_machine(const fs::path& dir) {
  MachinePaths paths{fs::absolute(dir).lexically_normal()};
  std::error_code ec;
  if (!fs::is_regular_file(paths.settings(), ec))
    throw MachineError(paths.dir.string() + " is not a machine directory (no " +
                       std::string(kSettingsFile) + ")");
  return paths;
}

void setup_machine_process(const MachinePaths& machine) {
  ::setenv(kMachineVariable, machine.dir.c_str(), 1);
}

namespace {
std::string g_issued_token;  // the token this process issued, "" for none
}  // namespace

void issue_boot_token(const MachinePaths& machine) {
  withdraw_boot_token(machine);
  unsigned char raw[16] = {};
  const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  const bool got = random >= 0 && ::read(random, raw, sizeof raw) == sizeof raw;
  if (random >= 0) ::close(random);
  if (!got) throw MachineError("cannot make the boot token: no /dev/urandom");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : raw) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  std::error_code ec;
  std::filesystem::create_directory(machine.boot_tokens(), ec);
  const std::filesystem::path file = machine.boot_tokens() / token;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw MachineError("cannot write " + file.string() + ": " + std::strerror(errno));
  ::close(fd);
  g_issued_token = token;
  ::setenv(kBootTokenVariable, token.c_str(), 1);
}

void withdraw_boot_token(const MachinePaths& machine) {
  if (g_issued_token.empty()) return;
  ::unlink((machine.boot_tokens() / g_issued_token).c_str());
  g_issued_token.clear();
}

namespace {

bool token_name(std::string_view name) {
  return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The lock a session run holds from the moment its folder has one: taken under this name,
// then given its own (kSessionOwnerLock).
constexpr std::string_view kTakingLock = "owner.lock.new";
// A session folder with no lock at all is one a run is making, unless it is older than
// this: then its run ended between making the folder and its lock.
constexpr auto kLocklessSessionAge = std::chrono::minutes(1);

// Removes the session folders (and boot tokens) of runs that ended without removing
// them: a folder is taken only while its lock is free and held by us, so a live run's
// folder is never touched.
void remove_ended_sessions(const MachinePaths& machine, std::string_view own_token) {
  std::error_code ec;
  for (fs::directory_iterator it(machine.sessions(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == own_token || !token_name(name) || it->is_symlink(ec) || !it->is_directory(ec))
      continue;
    int fd = -1;
    for (std::string_view lock : {kSessionOwnerLock, kTakingLock}) {
      fd = ::open((it->path() / lock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd >= 0) break;
    }
    bool ended = false;
    if (fd >= 0) {
      ended = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    } else {
      std::error_code age;
      const auto made = fs::last_write_time(it->path(), age);
      ended = !age && fs::file_time_type::clock::now() - made > kLocklessSessionAge;
    }
    if (ended) {
      std::error_code rm;
      fs::remove_all(it->path(), rm);
      ::unlink((machine.boot_tokens() / name).c_str());
    }
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

OutsideSession::OutsideSession(const MachinePaths& machine) {
  if (g_issued_token.empty()) throw MachineError("an outside session needs its boot token");
  remove_ended_sessions(machine, g_issued_token);
  std::error_code ec;
  fs::create_directory(machine.sessions(), ec);
  folder_ = machine.sessions() / g_issued_token;
  if (::mkdir(folder_.c_str(), 0700) != 0)
    throw MachineError("cannot make " + folder_.string() + ": " + std::strerror(errno));
  // The lock is taken under another name and then given its own, so whoever finds
  // owner.lock finds it held.
  const fs::path taking = folder_ / kTakingLock;
  owner_ = RootLock::acquire(taking);
  if (!owner_ || ::rename(taking.c_str(), (folder_ / kSessionOwnerLock).c_str()) != 0) {
    fs::remove_all(folder_, ec);
    throw MachineError("cannot lock " + folder_.string());
  }
  try {
    const MachinePaths session{machine.dir, folder_};
    auto kernel = KernelMemory::map_file(session.kernel());
    reset_kernel_state(kernel->state());
    // The PC has one clock: a session reads the time the machine shows.
    const auto* shared = static_cast<const KernelState*>(
        map_machine_file_read_only(machine.kernel(), sizeof(KernelState)));
    if (shared != nullptr) {
      if (shared->magic == kKernelMagic && shared->size == sizeof(KernelState))
        kernel->state().clock_offset_s = shared->clock_offset_s;
      ::munmap(const_cast<KernelState*>(shared), sizeof(KernelState));
    }
    auto video = VideoMemory::map_file(session.video());
    reset_video_state(video->state());
  } catch (const std::runtime_error& e) {
    fs::remove_all(folder_, ec);
    throw MachineError(e.what());
  }
}

OutsideSession::~OutsideSession() {
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

}  // namespace kp
