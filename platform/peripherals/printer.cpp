// LPT1 destinations: file (appended per call), command (a shell command line fed through a
// pipe), none.
#include "platform/peripherals/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/dos_path.h"
#include "platform/dos/errors.h"
#include "platform/dos/host_write.h"

extern char** environ;

namespace kp {
namespace {

std::string errno_text(int e) {
  return std::strerror(e);
}

// What a command said last on its error output: the last line that is not blank, its
// blanks trimmed, at most 200 bytes of the end of what it wrote looked at.
std::string last_said_line(int fd) {
  if (fd < 0) return {};
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return {};
  const off_t from = size > 200 ? size - 200 : 0;
  char buf[200];
  const ssize_t n = ::pread(fd, buf, sizeof buf, from);
  if (n <= 0) return {};
  std::string_view text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  const std::size_t nl = text.find_last_of('\n');
  if (nl != std::string_view::npos) text.remove_prefix(nl + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::string line;
  for (const char c : text) line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  return line;
}

}  // namespace

PrinterDestination lpt1_destination(const MachineSettings& settings) {
  PrinterDestination dest = settings.printer;
  if (dest.kind == PrinterDestination::Kind::File) dest.target = settings.printer_file().string();
  return dest;
}

Printer::Printer(PrinterDestination destination) : destination_(std::move(destination)) {}

Printer::~Printer() {
  if (child_ > 0) finish_command();
}

void Printer::print(std::string_view text, bool line_break) {
  if (!line_break) {
    send(text);
    return;
  }
  std::string line(text);
  line += "\r\n";
  send(line);
}

void Printer::raw(std::string_view bytes) {
  send(bytes);
}

void Printer::send(std::string_view bytes) {
  switch (destination_.kind) {
    case PrinterDestination::Kind::None:
      throw DosError(ErrorCode::DeviceFault, "no printer is connected (no destination set)");
    case PrinterDestination::Kind::File:
      send_to_file(bytes);
      return;
    case PrinterDestination::Kind::Command:
      send_to_command(bytes);
      return;
  }
}

void Printer::send_to_file(std::string_view bytes) {
  // Opened and closed for every call, so the bytes are in the file when the call returns,
  // whatever becomes of this program afterwards.
  const int fd =
      ::open(destination_.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    throw DosError(ErrorCode::DeviceFault,
                   "printer file " + destination_.target + ": " + errno_text(e));
  }
  int e = write_all_bytes(fd, bytes);
  if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
  if (e != 0)
    throw DosError(ErrorCode::DeviceIoError,
                   "printer file " + destination_.target + ": " + errno_text(e));
}

void Printer::start_command() {
  // A command destination is a shell command line, as print commands usually are
  // ("lpr -P desk", "cat >~/printed.txt"): /bin/sh runs it, so quoting, redirection and ~
  // work as the user wrote them.
  const std::string& line = destination_.target;
  if (line.find_first_not_of(" \t") == std::string::npos)
    throw DosError(ErrorCode::DeviceFault, "printer command is empty");
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw DosError(ErrorCode::DeviceFault, "printer command: " + errno_text(errno));
  // What the command says on its error output is kept in memory, so a failing job can say
  // why; its standard output goes nowhere, since the terminal belongs to the screen.
  const int said = ::memfd_create("kp-printer-errors", MFD_CLOEXEC);

  // It runs in its own process group with default signal handling.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (said >= 0)
    posix_spawn_file_actions_adddup2(&actions, said, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    if (said >= 0) ::close(said);
    throw DosError(ErrorCode::DeviceFault, "printer command: /bin/sh: " + errno_text(rc));
  }
  child_ = pid;
  pipe_fd_ = fds[1];
  said_fd_ = said;
}

void Printer::send_to_command(std::string_view bytes) {
  if (child_ <= 0) start_command();
  const int e = write_all_bytes(pipe_fd_, bytes);
  if (e == 0) return;
  // The command stopped reading (usually it has ended); the job is over either way.
  std::string why = finish_command();
  if (why.empty()) why = errno_text(e);
  throw DosError(ErrorCode::DeviceIoError, "printer command: " + why);
}

std::string Printer::finish_command() {
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  pipe_fd_ = -1;
  int status = 0;
  pid_t r = -1;
  while ((r = ::waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
  }
  child_ = -1;
  const std::string said = last_said_line(said_fd_);
  if (said_fd_ >= 0) ::close(said_fd_);
  said_fd_ = -1;
  if (r < 0) return "lost track of the command: " + errno_text(errno);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  // The command's own words say most ("sh: 1: lpr: not found"); the status says the rest.
  std::string why;
  if (WIFEXITED(status))
    why = "ended with status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    why = "ended by signal " + std::to_string(WTERMSIG(status));
  else
    why = "ended abnormally";
  return said.empty() ? why : said + " (" + why + ")";
}

int Printer::job_fd() {
  if (destination_.kind != PrinterDestination::Kind::Command) return -1;
  if (child_ <= 0) start_command();
  return pipe_fd_;
}

void Printer::end_job() {
  if (destination_.kind != PrinterDestination::Kind::Command || child_ <= 0) return;
  const std::string why = finish_command();
  if (!why.empty()) throw DosError(ErrorCode::DeviceIoError, "printer command: " + why);
}

}  // namespace kp
