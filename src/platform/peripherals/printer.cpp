// LPT1 destinations: file (appended per call), command (a shell command line fed through a
// pipe), none.
#include "platform/peripherals/printer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/core/dos_path.h"
#include "platform/core/errors.h"
#include "platform/core/host_write.h"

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
  if (child_) finish_command();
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
  ChildSpec spec;
  spec.file = "/bin/sh";
  spec.argv = {"/bin/sh", "-c", line};
  // What the command says on its error output is kept in memory, so a failing job can say
  // why; its standard output goes nowhere, since the terminal belongs to the screen.
  const int said = ::memfd_create("kp-printer-errors", MFD_CLOEXEC);
  spec.in = ChildStream::pipe();
  spec.out = ChildStream::null();
  spec.err = said >= 0 ? ChildStream::given(said) : ChildStream::null();
  // It runs in its own process group with default signal handling.
  spec.group = ChildGroup::OwnGroup;
  spec.signals = ChildSignals::Defaults;
  try {
    child_.emplace(ChildProcess::start(spec));
  } catch (const ChildStartError& e) {
    if (said >= 0) ::close(said);
    const std::string why = errno_text(e.code().value());
    throw DosError(ErrorCode::DeviceFault,
                   e.pipes() ? "printer command: " + why : "printer command: /bin/sh: " + why);
  }
  said_fd_ = said;
}

void Printer::send_to_command(std::string_view bytes) {
  if (!child_) start_command();
  const int e = write_all_bytes(child_->stdin_fd(), bytes);
  if (e == 0) return;
  // The command stopped reading (usually it has ended); the job is over either way.
  std::string why = finish_command();
  if (why.empty()) why = errno_text(e);
  throw DosError(ErrorCode::DeviceIoError, "printer command: " + why);
}

std::string Printer::finish_command() {
  child_->close_stream(0);
  std::optional<ChildExit> exit;
  int lost = 0;
  try {
    exit = child_->wait_for_end();
  } catch (const std::system_error& e) {
    lost = e.code().value();
  }
  child_.reset();
  const std::string said = last_said_line(said_fd_);
  if (said_fd_ >= 0) ::close(said_fd_);
  said_fd_ = -1;
  if (!exit) return "lost track of the command: " + errno_text(lost);
  if (exit->code == 0) return {};
  // The command's own words say most ("sh: 1: lpr: not found"); the status says the rest.
  const std::string why = exit->signal != 0 ? "ended by signal " + std::to_string(exit->signal)
                                            : "ended with status " + std::to_string(exit->code);
  return said.empty() ? why : said + " (" + why + ")";
}

int Printer::job_fd() {
  if (destination_.kind != PrinterDestination::Kind::Command) return -1;
  if (!child_) start_command();
  return child_->stdin_fd();
}

void Printer::end_job() {
  if (destination_.kind != PrinterDestination::Kind::Command || !child_) return;
  const std::string why = finish_command();
  if (!why.empty()) throw DosError(ErrorCode::DeviceIoError, "printer command: " + why);
}

}  // namespace kp
