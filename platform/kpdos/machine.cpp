// The machine directory: creation with defaults, program stubs, process set-up.
#include "platform/kpdos/machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <system_error>

#include "platform/machine_settings.h"

namespace kp {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStubMarker = "# kpdos program stub";

constexpr std::array<DistributionProgram, 6> kDistribution{{
    {"KIVOPANE.EXE", "kivopane"},
    {"INSTALL.EXE", "install"},
    {"KP1.EXE", "kp1"},
    {"PROBE87.EXE", "probe87"},
    {"KPO.EXE", "kpo"},
    {"REBOOT.COM", "kpreboot"},
}};

// The whole of a small file, or nothing when it cannot be read.
bool read_small_file(const fs::path& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream os;
  os << in.rdbuf();
  text = os.str();
  return true;
}

// Writes a file whole through a temporary one renamed over it, so a failed write leaves
// the old file as it was.
void write_file_atomically(const fs::path& file, std::string_view text, mode_t mode) {
  const fs::path tmp = file.string() + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw MachineError("cannot write " + tmp.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw MachineError("cannot write " + tmp.string() + ": " + std::strerror(err));
    }
    done += static_cast<std::size_t>(n);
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

// Puts a stub for `program` at `file` when the file is missing or is a stub of ours for
// another program; leaves anything else alone.
void place_stub(const fs::path& file, const fs::path& program) {
  const std::string wanted = program_stub_text(program);
  std::string current;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) {
    if (!read_small_file(file, current) || !is_program_stub(current) || current == wanted) return;
  }
  write_file_atomically(file, wanted, 0755);
}

void make_folder(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw MachineError("cannot create " + dir.string() + ": " + ec.message());
}

std::string crlf_lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (auto line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Single quotes for sh: every ' becomes '\''.
std::string sh_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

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
  // The installer runs once, from the distribution floppy, until it has put KP.BAT in
  // place; after that every boot goes straight into the shell's batch loop.
  return crlf_lines(
      {rem, "@ECHO OFF", "PROMPT $P$G", "PATH C:\\KIVOPANE;C:\\",
       "IF EXIST C:\\KIVOPANE\\KP.BAT GOTO KP", "IF EXIST A:\\INSTALL.EXE A:\\INSTALL",
       "IF NOT EXIST C:\\KIVOPANE\\KP.BAT GOTO END", ":KP", "C:", "CD \\KIVOPANE", "KP", ":END"});
}

std::string default_config_sys() {
  return crlf_lines({"FILES=30", "BUFFERS=20"});
}

std::string marker_cleanup_stand_in_text() {
  return "#!/bin/sh\nrm -f KP1.DAT\n";
}

std::string program_stub_text(const fs::path& host_program) {
  return "#!/bin/sh\n" + std::string(kStubMarker) + ": runs a built program of Kivo Pane\nexec " +
         sh_quote(host_program.string()) + " \"$@\"\n";
}

bool is_program_stub(std::string_view text) {
  const auto eol = text.find('\n');
  if (eol == std::string_view::npos || text.substr(0, eol) != "#!/bin/sh") return false;
  return text.substr(eol + 1).starts_with(kStubMarker);
}

MachinePaths prepare_machine(const fs::path& dir, const fs::path& programs, NewMachine contents) {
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
    make_folder(c);
    create_if_missing(c / "AUTOEXEC.BAT", default_autoexec_bat());
    create_if_missing(c / "CONFIG.SYS", default_config_sys());
    place_stub(c / "COMMAND.COM", programs / kInterpreterProgram);
    if (is_new && contents == NewMachine::WithShell) prepare_program_directory(c, programs);
    // The shell's own stub follows the build like the others.
    std::error_code ec;
    const fs::path shell = c / kShellFolder / "KIVOPANE.EXE";
    if (fs::exists(fs::symlink_status(shell, ec)) && fs::is_regular_file(programs / "kivopane", ec))
      place_stub(shell, programs / "kivopane");
  }
  if (const fs::path a = settings.drive_root('A'); !a.empty()) {
    make_folder(a);
    std::error_code ec;
    for (const auto& program : kDistribution) {
      const fs::path host = programs / program.host_name;
      if (fs::is_regular_file(host, ec)) place_stub(a / program.dos_name, host);
    }
  }
  return paths;
}

std::string kp_bat_text(char drive, std::string_view dir) {
  const std::string drive_line = std::string(1, drive) + ":";
  const std::string cd_line = "cd \\" + std::string(dir);
  return crlf_lines({"@echo off", "kpo", ":loop1", drive_line, cd_line, "KIVOPANE",
                     "set file=kp.dos", "if exist %file% goto end", "goto loop1", ":end"});
}

namespace {

std::string le16(int value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.append(width - out.size(), ' ');
  return out;
}

// One 114-byte record of a menu group file.
struct GroupItem {
  std::string_view description;
  std::string_view path;
  std::string_view program;
  int pause = 0;
};

std::string group_file(std::string_view title, std::initializer_list<GroupItem> items) {
  std::string bytes = padded(title, 28) + padded("", 54) + padded("", 20) + le16(0) +
                      le16(static_cast<int>(items.size()) + 1) + padded("", 8);
  for (const GroupItem& item : items)
    bytes += padded(item.description, 28) + padded(item.path, 54) + padded(item.program, 20) +
             le16(item.pause) + le16(0) + padded("", 8);
  return bytes;
}

}  // namespace

void prepare_program_directory(const fs::path& drive_c, const fs::path& programs) {
  const fs::path dir = drive_c / kShellFolder;
  make_folder(dir);
  make_folder(dir / "BOOT");
  create_if_missing(dir / "KP.BAT", kp_bat_text('C', kShellFolder));
  // The marker cleanup: the built program, or until it exists a host script that removes
  // the logo marker as it does (a batch file would not do: KP.BAT would not go on after
  // it).
  std::error_code kpo_ec;
  if (fs::is_regular_file(programs / "kpo", kpo_ec))
    place_stub(dir / "KPO.EXE", programs / "kpo");
  else
    create_if_missing(dir / "KPO.COM", marker_cleanup_stand_in_text(), 0755);
  std::error_code ec;
  if (fs::is_regular_file(programs / "kivopane", ec))
    place_stub(dir / "KIVOPANE.EXE", programs / "kivopane");
  // setup2.dat: main group KP, boot drive C, the program directory.
  create_if_missing(dir / "SETUP2.DAT",
                    padded("KP", 8) + padded("C", 2) + padded("C:\\KIVOPANE", 40));
  // setup.dat: colour table entries 1-15 as their own colours, video type 3 (colour),
  // printer 1, no mouse until the shell finds one, blue background.
  std::string setup;
  for (int entry = 1; entry <= 15; ++entry) setup += le16(entry);
  setup += le16(3) + le16(1) + le16(0) + le16(1) + padded("", 20) + le16(0);
  create_if_missing(dir / "SETUP.DAT", setup);
  // setup1.dat: floppy A, no saver time-out, nobody logs on, group KP, no user, manual
  // reboot.
  create_if_missing(dir / "SETUP1.DAT", padded("A", 2) + le16(0) + le16(1) + padded("KP", 8) +
                                            padded("", 10) + padded("", 12));
  create_if_missing(dir / "SETUP6.DAT", le16(1) + le16(0));  // key bar shown, key box shown
  create_if_missing(dir / "EXTOPTS.DAT", std::string(10, '\0'));
  create_if_missing(dir / "SYSINFO.BAT", crlf_lines({"@ECHO OFF", "CLS", "ECHO System summary",
                                                     "ECHO.", "VER", "uname -a", "ECHO.", "uptime",
                                                     "ECHO.", "df -h .", "ECHO.", "PAUSE"}));
  // Programs are the host's tools (started by name when DOS has no such program); a pause
  // keeps the output of the short ones on the screen.
  create_if_missing(
      dir / "KP.CFG",
      group_file("Main Menu", {
                                  {"Directory Listing", "C:\\KIVOPANE", "LS", 1},
                                  {"Disk Space", "C:\\", "DF", 1},
                                  {"Up Time", "C:\\", "UPTIME", 1},
                                  {"Process Monitor (q quits)", "C:\\", "TOP", 0},
                                  {"System Summary", "C:\\KIVOPANE", "SYSINFO.BAT", 0},
                                  {"Factor a Number", "C:\\", "FACTOR @", 0},
                                  {"Tools", "C:\\KIVOPANE", "KP1.CFG", 0},
                                  {"Alternate Start-up Files", "C:\\KIVOPANE\\BOOT", "**.ALT", 0},
                                  {"Standard Start-up Files", "C:\\KIVOPANE\\BOOT", "**.STD", 0},
                              }));
  create_if_missing(dir / "KP1.CFG", group_file("Tools", {
                                                             {"Who Am I", "C:\\", "WHOAMI", 1},
                                                             {"Free Memory", "C:\\", "FREE", 1},
                                                             {"System Name", "C:\\", "UNAME", 1},
                                                         }));
  create_if_missing(dir / "BOOT" / "AUTOEXEC.STD", default_autoexec_bat("Standard"));
  create_if_missing(dir / "BOOT" / "CONFIG.STD", default_config_sys());
  create_if_missing(dir / "BOOT" / "AUTOEXEC.ALT", default_autoexec_bat("Alternate"));
  create_if_missing(dir / "BOOT" / "CONFIG.ALT", crlf_lines({"FILES=40", "BUFFERS=30"}));
}

MachinePaths existing_machine(const fs::path& dir) {
  MachinePaths paths{fs::absolute(dir).lexically_normal()};
  std::error_code ec;
  if (!fs::is_regular_file(paths.settings(), ec))
    throw MachineError(paths.dir.string() + " is not a machine directory (no " +
                       MachineSettings::kFileName + ")");
  return paths;
}

void setup_machine_process(const MachinePaths& machine) {
  ::setenv(kMachineVariable, machine.dir.c_str(), 1);
}

}  // namespace kp
