// The first parallel printer (LPT1). Its bytes go to the destination of the machine
// settings: appended to a file, fed to a command's standard input (a print queue, for
// instance), or nowhere. A destination that cannot take the bytes is a printer fault
// reported to the caller, never a silent loss.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/child_process.h"
#include "platform/core/machine_settings.h"

namespace kp {

// The destination as the machine settings hold it (PrinterDestination, machine_settings.h),
// with a relative printer file made absolute against the machine directory.
PrinterDestination lpt1_destination(const MachineSettings& settings);

class Printer {
 public:
  // A file destination's path is used as it is (relative to the working directory when
  // relative; lpt1_destination() gives the absolute one). A command destination is a
  // shell command line, run by /bin/sh -c with the job on its standard input; its last
  // line of error output and its exit status make the text of a failed job's fault.
  explicit Printer(PrinterDestination destination);
  // Ends a running job; a fault found then cannot be reported and is dropped.
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Sends text as it is, followed by CR LF when line_break is set.
  void print(std::string_view text, bool line_break = false);
  // Sends bytes as they are (control sequences of the printer).
  void raw(std::string_view bytes);
  // Ends the print job: a command destination gets the end of its input and is waited
  // for; a file destination has nothing to finish (every call writes and closes).
  void end_job();
  // A command destination's job input, started when no job is open (for handing the
  // printer to a program as its standard output); -1 for other destinations.
  int job_fd();

  const PrinterDestination& destination() const { return destination_; }
  // Whether a command destination's process is running (its job is open).
  bool job_open() const { return child_.has_value(); }

  // Faults, all DosError: no destination, a file that cannot be opened (missing
  // directory, no permission) or a command that cannot be started: DeviceFault (the
  // printer is not ready); a write that fails, or a command that ends with a failure
  // status or by a signal (a command the shell cannot find ends with status 127):
  // DeviceIoError. The fault's text says why (the file's error, the command's words). After a fault
  // the job is over; the next output starts a new one.

 private:
  void send(std::string_view bytes);
  void send_to_file(std::string_view bytes);
  void send_to_command(std::string_view bytes);
  void start_command();
  // Closes the command's input and waits for it; returns an error text, empty on success.
  std::string finish_command();

  PrinterDestination destination_;
  std::optional<ChildProcess> child_;  // the running command, its job on its input
  int said_fd_ = -1;                   // the running command's error output, kept in memory
};

}  // namespace kp
