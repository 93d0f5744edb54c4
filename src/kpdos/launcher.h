// How the interpreter runs programs on the host: a found program (program_search.h) that
// is a host executable (an ELF file, or a script starting with "#!") runs as a child
// process; a .COM or .EXE that is neither is not a program for this machine. The
// terminal is handed over in its normal state before the child runs and taken back
// afterwards, and the interpreter ignores the interrupt and quit keys while it waits
// (the child gets them; one that the interrupt key ends counts as broken off, which a
// batch file answers with "Terminate batch job (Y/N)?").
//
// The child's arguments: argv[0] is the program's DOS name, then the command tail split
// into words at blanks (spaces and tabs); a part in double quotes stays one word and
// loses its quotes, as the C start-up code of DOS programs splits it. The child's host
// working directory is the DOS current directory; its environment is the host's plus
// KPDOS_MACHINE (the machine) and KPDOS_ENV (the DOS environment).
//
// Programs of the system and foreign programs are told apart by who drew last: a
// program of the system stamps its process id into VideoState::owner_pid when it
// attaches to the machine. When the child ended and the stamp is not its pid, a foreign
// program had the terminal: the video memory is marked unknown and the terminal put back
// in the machine's state (after_foreign). The stand-ins of programs of the system are
// never foreign.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kpdos/interpreter.h"
#include "platform/core/host_executable.h"
#include "platform/core/process.h"
#include "platform/core/video_memory.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/program_search.h"

namespace kp {

// The child's argv after argv[0] (see the file comment).
std::vector<std::string> split_program_tail(std::string_view tail);

// A stand-in of ours for a program of the system that is not built yet (a host script
// exactly as the machine set-up writes it), from the start of its file: it draws nothing,
// so it is no foreign program.
bool is_system_stand_in(const HostProgramHead& head);

class Launcher final : public ProgramRunner {
 public:
  struct Hooks {
    // Around every child: release the terminal to its normal state, take it back.
    std::function<void()> release_terminal;
    std::function<void()> acquire_terminal;
    // A foreign program had the terminal (the video memory is already marked unknown).
    std::function<void()> after_foreign;
    // A message line of the interpreter ("Cannot execute ...").
    std::function<void(std::string_view)> message;
    // Keyboard input for the interpreter (ProgramRunner::read_line / wait_key).
    std::function<std::string()> read_line;
    std::function<int()> wait_key;
    // ProgramRunner::break_pressed, between batch lines.
    std::function<bool()> break_pressed;
    // Asked when a signal breaks the wait for a child; it may throw to abandon the wait
    // (a virtual reset: the catcher ends the machine's processes). The terminal is
    // taken back on the way out.
    std::function<bool()> interrupted;
    // Asked before a program starts: true when nothing is left to do after it, so that
    // this process may become the program (exec) instead of waiting for it.
    // before_exec then hands the terminal over, as release_terminal does, for good.
    std::function<bool()> may_exec;
    std::function<void()> before_exec;
  };

  // `environment` is the DOS environment the interpreter changes (read at every start);
  // `video` may be null (no foreign-program check).
  Launcher(Dos& dos, const DosEnvironment& environment, VideoMemory* video,
           std::filesystem::path machine_dir, bool host_programs, Hooks hooks);

  int run_program(const std::filesystem::path& host_file, std::string_view dos_name,
                  std::string_view tail) override;
  HostPrograms host_programs() override { return host_programs_of_process(host_programs_); }
  // The machine's setting read anew (a virtual reset).
  void set_host_programs(bool allowed) { host_programs_ = allowed; }
  bool last_program_broken() override;
  std::string read_line() override;
  int wait_key() override;
  bool break_pressed() override { return hooks_.break_pressed && hooks_.break_pressed(); }

  // The environment a child gets.
  std::vector<std::string> child_environment() const;
  // Pid and exit of the last child run.
  const ChildExit& last_exit() const { return last_; }
  bool last_was_foreign() const { return last_foreign_; }

 private:
  int run(const std::filesystem::path& file, std::string_view dos_name, std::string_view tail,
          HostProgramHead head);
  std::filesystem::path host_cwd();

  Dos& dos_;
  const DosEnvironment& environment_;
  VideoMemory* video_;
  std::filesystem::path machine_dir_;
  bool host_programs_;
  Hooks hooks_;
  ChildExit last_;
  bool last_foreign_ = false;
};

}  // namespace kp
