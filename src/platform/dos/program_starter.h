// Starting programs through the command interpreter of the virtual PC, apart from the DOS
// services (dos.h) that name, open and search files: a test records or stops the commands
// run while its files stay real. HostDos is both; Pc wires its hand-off hooks.
#pragma once

#include <functional>
#include <string_view>

namespace kp {

class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;

  // run: the command line through the interpreter named by COMSPEC, waiting for it;
  // returns its exit code (ERRORLEVEL). exec: ends this program and has the interpreter
  // run the command line in its place (does not return; DosError when the interpreter
  // itself cannot be started).
  virtual int run(std::string_view command_line) = 0;
  [[noreturn]] virtual void exec(std::string_view command_line) = 0;
  // Called around every hand-over of the terminal to another program (so the terminal
  // is left in its normal state and taken back afterwards).
  virtual void set_handoff_hooks(std::function<void()> before, std::function<void()> after) = 0;
};

}  // namespace kp
