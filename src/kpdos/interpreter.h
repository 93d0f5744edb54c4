// The command interpreter of the virtual PC (COMMAND.COM's part of kpdos): reads command
// lines, typed or from batch files, expands batch parameters and variables, applies
// redirection, and runs built-in commands, batch files and programs. Programs are found
// by the one program search of the platform (platform/program_search.h: the DOS world
// through the Dos services, then host programs where the machine allows them); nothing
// is ever handed to a host shell.
//
// Batch files are read whole when they start (an edit to a running batch file is not
// seen until it runs again).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kpdos/ansi_console.h"
#include "platform/core/dos_path.h"
#include "platform/dos/command_word.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_environment.h"
#include "platform/dos/program_search.h"

namespace kp {

// What the interpreter needs from the machine it runs in.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs a found program file as a child and waits; returns its exit code. `dos_name` is
  // the program's full DOS path ("C:\KIVOPANE\KIVOPANE.EXE"), or a host tool's name
  // ("ls"), `tail` the command tail with leading blanks removed. The host working
  // directory of the child is the DOS current directory. Throws DosError when it cannot
  // be started.
  virtual int run_program(const std::filesystem::path& host_file, std::string_view dos_name,
                          std::string_view tail) = 0;
  // Whether the machine lets commands start host programs, and the host PATH for them.
  virtual HostPrograms host_programs() { return {}; }
  // Whether the program run_program ran last was ended by the interrupt key (Ctrl+C
  // while it had the terminal).
  virtual bool last_program_broken() { return false; }
  // Interactive input for the prompt, PAUSE, DATE/TIME questions. read_line echoes what
  // is typed at the screen cursor in the screen's current colours and returns the line
  // without the Enter (the interpreter moves to the next line); at the end of all input
  // (no keyboard any more) it throws DosError InputPastEnd. Ctrl+C abandons the line:
  // it comes back as kBrokenLine. Ctrl+Z is kept in the line as character 26.
  virtual std::string read_line() = 0;
  static constexpr char kBrokenLine[] = "\x03";
  virtual int wait_key() = 0;  // waits for any key (PAUSE); returns its first byte
  // Asked between batch lines without waiting: whether Ctrl+C (or Ctrl+Break) was
  // pressed since the last time (the key is taken; other keys typed stay for later). It
  // may throw to end the batch from outside (a virtual reset of the machine).
  virtual bool break_pressed() { return false; }
};

// Sets the machine's DOS clock for the DATE and TIME commands. The host clock is never
// changed: the machine keeps an offset from it. A new date keeps the time of day, a new
// time keeps the date. Throws DosError when the clock cannot be set.
class ClockSetter {
 public:
  virtual ~ClockSetter() = default;
  virtual void set_date(int year, int month, int day) = 0;
  virtual void set_time(int hour, int minute, int second) = 0;
};

// ---- Command-line parsing (shared with the built-in commands) ----

// DOS's argument delimiters: space, tab, comma, semicolon, equals sign.
// Splits a command tail into arguments on DOS delimiters; a switch ("/W") starts a new
// argument even without a blank before it ("/W/P" is two); text in double quotes stays
// together (the quotes are kept).
std::vector<std::string> split_arguments(std::string_view tail);

// Redirection of one command line: "<file", ">file", ">>file" anywhere outside double
// quotes. The last of each kind wins, as in DOS. "a | b" pipes a's output into b's input
// (through a temporary file, as DOS does).
struct Redirection {
  std::string input;
  std::string output;
  bool append = false;
  bool bad = false;  // a '<' or '>' without a file name
  bool empty() const { return input.empty() && output.empty(); }
};
// Removes the redirections from a line and returns the rest.
std::string strip_redirection(std::string_view line, Redirection& redirection);

// Batch-line expansion: %0-%9 the batch parameters (missing ones are empty), %NAME% the
// variable (empty when unset), %% one percent sign; a lone % is dropped.
std::string expand_batch_line(std::string_view line, const std::vector<std::string>& params,
                              const DosEnvironment& env);

// ---- The interpreter ----

class Interpreter {
 public:
  // The environment (normally starting with COMSPEC, PATH and PROMPT) is used in place:
  // pass the one the DOS services give to the programs they start (HostDos::environment)
  // so that what SET, PATH and PROMPT change reaches them. `clock` may be null: DATE and
  // TIME then show the clock and refuse to set it.
  Interpreter(Dos& dos, AnsiConsole& console, ProgramRunner& runner, DosEnvironment& env,
              ClockSetter* clock = nullptr);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // One command line, as for /C (a batch file it names runs to its end). As in DOS,
  // %VAR% is expanded in batch lines only, not in typed or /C lines. Returns the
  // ERRORLEVEL afterwards.
  int run_command_line(std::string_view line);
  // Runs a batch file with its parameters (%1 ...; ".BAT" may be left off); returns the
  // ERRORLEVEL afterwards. No such file: "Bad command or file name"; one that cannot be
  // read: "Batch file missing".
  int run_batch(std::string_view dos_path, const std::vector<std::string>& args = {});
  // The prompt loop: shows the prompt, reads a line, runs it, until EXIT or the end of
  // input. Returns the ERRORLEVEL.
  int interactive();

  DosEnvironment& environment() { return env_; }
  const DosEnvironment& environment() const { return env_; }
  int errorlevel() const { return errorlevel_; }
  bool exit_requested() const { return exit_requested_; }
  bool echo_on() const { return echo_; }
  // Whether the last command line run (the last line of a batch file) wrote a DOS
  // message: it failed the DOS way ("Bad command or file name", "File not found").
  bool last_line_failed() const { return line_failed_; }

  // ---- Services for the built-in commands ----
  Dos& dos() { return dos_; }
  AnsiConsole& console() { return console_; }
  ClockSetter* clock_setter() { return clock_; }
  // Standard output: the console, or the file the command line redirected it to.
  void write(std::string_view text);
  void write_line(std::string_view text = {});
  // A DOS message line ("File not found"): always on the console.
  void message(std::string_view text);
  // Standard input: the redirected file, or the keyboard. nullopt at its end.
  std::optional<std::string> read_input_line();
  std::optional<int> read_input_key();
  // The prompt with its $ codes expanded (default $N$G when PROMPT is unset).
  std::string prompt_text();
  void set_echo(bool on) { echo_ = on; }
  void set_errorlevel(int level) { errorlevel_ = level; }
  // Runs one command (no redirection, no % expansion): IF and FOR run theirs this way.
  void execute(std::string_view command);

  // Batch control.
  bool in_batch() const { return !frames_.empty(); }
  void goto_label(std::string_view label);
  void shift();
  void call(std::string_view tail);
  void request_exit(int code);
  void run_if(std::string_view tail);
  void run_for(std::string_view tail);

 private:
  struct BatchFrame;

  void execute_line(std::string_view raw, bool from_batch);
  void execute_piped(std::string_view line);
  void execute_redirected(std::string_view line);
  void run_frames(std::size_t base_depth);
  void pop_frame();
  std::unique_ptr<BatchFrame> load_batch(const std::string& dos_path,
                                         std::vector<std::string> params);
  void launch(const CommandWord& word, bool via_call);
  void run_external(const FoundProgram& program, std::string_view tail);
  void echo_command(std::string_view line);
  void show_help();
  // "Terminate batch job (Y/N)?": true when the answer ends the batch.
  bool ask_terminate_batch();
  // A program that ended by a crash or a signal soon after it started, again and again
  // in a batch file, is not started again at once: after a few in a row the user is told
  // and a key waited for. False when that key is Ctrl+C (the batch is to end).
  bool pace_quick_failures(int exit_code, std::int64_t ran_ms);

  Dos& dos_;
  AnsiConsole& console_;
  ProgramRunner& runner_;
  DosEnvironment& env_;
  ClockSetter* clock_;
  std::vector<std::unique_ptr<BatchFrame>> frames_;
  int errorlevel_ = 0;
  bool echo_ = true;
  bool exit_requested_ = false;
  bool flow_break_ = false;  // GOTO, chaining or EXIT inside FOR: stop the loop
  bool in_for_ = false;
  bool line_quiet_ = false;  // the line being run began with '@'
  // The line being run wrote a DOS message.
  bool line_failed_ = false;
  int quick_failures_ = 0;  // programs in a row that died by a signal at once
  // Batch lines run since the last program: the keyboard is looked at for Ctrl+C only
  // after a run of lines without one (a loop of the batch language itself), so keys typed
  // ahead for the next program of a short loop such as KP.BAT's stay for that program.
  int lines_since_program_ = 0;
  // When a running batch file last brought the terminal up to date with what it wrote.
  std::chrono::steady_clock::time_point last_batch_present_{};
  // Host file descriptors of redirected standard input/output; -1 = the console.
  int out_fd_ = -1;
  int in_fd_ = -1;
};

}  // namespace kp
