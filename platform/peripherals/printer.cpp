// LPT1 destinations: file (appended per call), command (a child fed through a pipe), none.
#include "platform/peripherals/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
  const std::vector<std::string> words = split_at_blanks(destination_.target);
  if (words.empty()) throw DosError(ErrorCode::DeviceFault, "printer command is empty");
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    throw DosError(ErrorCode::DeviceFault, "printer command: " + errno_text(errno));

  // The command reads the pipe; what it says goes nowhere, since the terminal belongs to
  // the screen. It runs in its own process group with default signal handling.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    throw DosError(ErrorCode::DeviceFault, "printer command " + words[0] + ": " + errno_text(rc));
  }
  child_ = pid;
  pipe_fd_ = fds[1];
}

void Printer::send_to_command(std::string_view bytes) {
  if (child_ <= 0) start_command();
  const int e = write_all_bytes(pipe_fd_, bytes);
  if (e == 0) return;
  // The command stopped reading (usually it has ended); the job is over either way.
  std::string why = finish_command();
  if (why.empty()) why = errno_text(e);
  throw DosError(ErrorCode::DeviceIoError, "printer command " + destination_.target + ": " + why);
}

std::string Printer::finish_command() {
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  pipe_fd_ = -1;
  int status = 0;
  pid_t r = -1;
  while ((r = ::waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
  }
  child_ = -1;
  if (r < 0) return "lost track of the command: " + errno_text(errno);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) {
    // posix_spawnp may start the child before it knows the program cannot run; the
    // child then ends with status 127.
    return "ended with status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended abnormally";
}

int Printer::job_fd() {
  if (destination_.kind != PrinterDestination::Kind::Command) return -1;
  if (child_ <= 0) start_command();
  return pipe_fd_;
}

void Printer::end_job() {
  if (destination_.kind != PrinterDestination::Kind::Command || child_ <= 0) return;
  const std::string why = finish_command();
  if (!why.empty())
    throw DosError(ErrorCode::DeviceIoError, "printer command " + destination_.target + ": " + why);
}

}  // namespace kp
