// The command interpreter: line parsing, redirection, the batch engine and the program
// search. The built-in commands themselves are in commands.cpp.
#include "kpdos/interpreter.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kpdos/commands.h"
#include "kpdos/dos_text.h"
#include "platform/core/host_write.h"

namespace kp {

// ---- Parsing ----

std::vector<std::string> split_arguments(std::string_view tail) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  auto flush = [&] {
    if (!current.empty()) out.push_back(std::move(current));
    current.clear();
  };
  for (char c : tail) {
    if (quoted) {
      current += c;
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') {
      current += c;
      quoted = true;
    } else if (is_dos_delimiter(c)) {
      flush();
    } else {
      if (c == '/') flush();
      current += c;
    }
  }
  flush();
  return out;
}

std::string strip_redirection(std::string_view line, Redirection& redirection) {
  std::string rest;
  bool quoted = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (quoted || (c != '<' && c != '>')) {
      rest += c;
      ++i;
      continue;
    }
    bool append = false;
    ++i;
    if (c == '>' && i < line.size() && line[i] == '>') {
      append = true;
      ++i;
    }
    while (i < line.size() && is_blank(line[i])) ++i;
    std::string name;
    bool name_quoted = false;
    while (i < line.size()) {
      const char n = line[i];
      if (n == '"') {
        name_quoted = !name_quoted;
        ++i;
        continue;
      }
      if (!name_quoted && (is_blank(n) || n == '<' || n == '>' || n == '|')) break;
      name += n;
      ++i;
    }
    if (name.empty()) redirection.bad = true;
    if (c == '<') {
      redirection.input = name;
    } else {
      redirection.output = name;
      redirection.append = append;
    }
  }
  return rest;
}

std::string expand_batch_line(std::string_view line, const std::vector<std::string>& params,
                              const DosEnvironment& env) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
      const std::size_t index = static_cast<std::size_t>(line[i + 1] - '0');
      if (index < params.size()) out += params[index];
      ++i;
      continue;
    }
    const auto close = line.find('%', i + 1);
    if (close == std::string_view::npos) continue;  // a lone % is dropped
    out += dos_env_get(env, line.substr(i + 1, close - i - 1));
    i = close;
  }
  return out;
}

// ---- Interpreter ----

struct Interpreter::BatchFrame {
  std::string dos_path;
  std::vector<std::string> lines;
  std::size_t next = 0;
  std::vector<std::string> params;  // %0 (the name as given), %1 ...
  bool saved_echo = true;           // the echo state to restore when the batch ends
};

namespace {

// How deep CALL may nest batch files (each level is a frame of the interpreter).
constexpr std::size_t kMaxBatchNesting = 64;

// Standard input/output of a child program: the redirected files in place of the
// terminal for the length of the call.
class ChildStdio {
 public:
  ChildStdio(int in_fd, int out_fd) {
    if (in_fd >= 0) {
      saved_in_ = ::dup(0);
      ::dup2(in_fd, 0);
    }
    if (out_fd >= 0) {
      std::fflush(stdout);
      saved_out_ = ::dup(1);
      ::dup2(out_fd, 1);
    }
  }
  ~ChildStdio() {
    if (saved_out_ >= 0) {
      std::fflush(stdout);
      ::dup2(saved_out_, 1);
      ::close(saved_out_);
    }
    if (saved_in_ >= 0) {
      ::dup2(saved_in_, 0);
      ::close(saved_in_);
    }
  }
  ChildStdio(const ChildStdio&) = delete;
  ChildStdio& operator=(const ChildStdio&) = delete;

 private:
  int saved_in_ = -1;
  int saved_out_ = -1;
};

}  // namespace

Interpreter::Interpreter(Dos& dos, AnsiConsole& console, ProgramRunner& runner, DosEnvironment& env,
                         ClockSetter* clock)
    : dos_(dos), console_(console), runner_(runner), env_(env), clock_(clock) {}

Interpreter::~Interpreter() = default;

void Interpreter::write(std::string_view text) {
  if (out_fd_ >= 0)
    // A full disk or a gone reader behind a redirection loses output, as on DOS; a print
    // command behind "> PRN" that ended gives EPIPE, not a SIGPIPE ending the machine.
    (void)write_all_bytes(out_fd_, text);
  else
    console_.write(text);
}

void Interpreter::write_line(std::string_view text) {
  write(text);
  write("\r\n");
}

void Interpreter::message(std::string_view text) {
  line_failed_ = true;
  console_.write_message(text);
  console_.write_message("\r\n");
}

std::optional<std::string> Interpreter::read_input_line() {
  if (in_fd_ >= 0) {
    std::string line;
    bool any = false;
    char c = 0;
    while (true) {
      const ssize_t n = ::read(in_fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == 26) break;
      any = true;
      if (c == '\n') break;
      if (c != '\r') line += c;
    }
    if (!any) return std::nullopt;
    // Input from a file shows on the console as if it had been typed.
    console_.write(line);
    console_.write("\r\n");
    return line;
  }
  console_.screen().flush();
  try {
    std::string line = runner_.read_line();
    console_.write("\r\n");
    // Ctrl+C ends what the keyboard gives this command (TYPE CON, COPY CON, DATE).
    if (line == ProgramRunner::kBrokenLine) return std::nullopt;
    return line;
  } catch (const DosError& e) {
    if (e.code() != ErrorCode::InputPastEnd) throw;
    return std::nullopt;
  }
}

std::optional<int> Interpreter::read_input_key() {
  if (in_fd_ >= 0) {
    unsigned char c = 0;
    ssize_t n = 0;
    do {
      n = ::read(in_fd_, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0 || c == 26) return std::nullopt;
    return c;
  }
  console_.screen().flush();
  try {
    return runner_.wait_key();
  } catch (const DosError& e) {
    if (e.code() != ErrorCode::InputPastEnd) throw;
    return std::nullopt;
  }
}

std::string Interpreter::prompt_text() {
  std::string prompt = dos_env_get(env_, "PROMPT");
  if (prompt.empty()) prompt = "$N$G";
  std::string out;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    if (prompt[i] != '$') {
      out += prompt[i];
      continue;
    }
    if (++i >= prompt.size()) break;
    switch (prompt[i] >= 'a' && prompt[i] <= 'z' ? prompt[i] - 'a' + 'A' : prompt[i]) {
      case 'P':
        try {
          const char drive = dos_.current_drive();
          out += drive;
          out += ':';
          out += dos_.current_dir(drive);
        } catch (const DosError&) {
          out += "Current drive is no longer valid";
        }
        break;
      case 'N':
        out += dos_.current_drive();
        break;
      case 'G':
        out += '>';
        break;
      case 'L':
        out += '<';
        break;
      case 'B':
        out += '|';
        break;
      case 'Q':
        out += '=';
        break;
      case '$':
        out += '$';
        break;
      case 'E':
        out += '\x1b';
        break;
      case '_':
        out += "\r\n";
        break;
      case 'T':
        out += dos_.time() + ".00";
        break;
      case 'D':
        out += dos_date_with_weekday(dos_.date());
        break;
      case 'V':
        out += dos_version_text();
        break;
      case 'H':
        out += "\b \b";
        break;
      default:
        break;  // an unknown code shows nothing
    }
  }
  return out;
}

void Interpreter::echo_command(std::string_view line) {
  console_.write("\r\n");
  console_.write(prompt_text());
  console_.write(line);
  console_.write("\r\n");
}

void Interpreter::execute_line(std::string_view raw, bool from_batch) {
  const std::string line = from_batch && !frames_.empty()
                               ? expand_batch_line(raw, frames_.back()->params, env_)
                               : std::string(raw);
  std::string_view rest = trim_leading_blanks(line);
  if (rest.empty() || rest[0] == ':') return;  // blank line or label
  bool quiet = false;
  while (!rest.empty() && (rest[0] == '@' || is_blank(rest[0]))) {
    if (rest[0] == '@') quiet = true;
    rest.remove_prefix(1);
  }
  if (rest.empty()) return;
  line_quiet_ = quiet;
  line_failed_ = false;
  if (from_batch && echo_ && !quiet) echo_command(rest);
  execute_piped(rest);
}

void Interpreter::execute_piped(std::string_view line) {
  const CommandWord word = parse_command_word(line);
  std::vector<std::string_view> stages;
  if (!(word.builtin && word.name == "REM")) {
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line[i] == '|' && !quoted) {
        stages.push_back(line.substr(start, i - start));
        start = i + 1;
      }
    }
    stages.push_back(line.substr(start));
  }
  if (stages.size() < 2) {
    execute_redirected(line);
    return;
  }
  for (std::string_view stage : stages) {
    if (trim_blanks(stage).empty()) {
      message("Syntax error");
      return;
    }
  }
  // As DOS does, each stage's output goes to a temporary file that is the next stage's
  // input (the file is unlinked at once: it lives only as long as its descriptor).
  const int saved_in = in_fd_;
  const int saved_out = out_fd_;
  int previous = -1;
  for (std::size_t i = 0; i < stages.size() && !exit_requested_; ++i) {
    int next = -1;
    if (i + 1 < stages.size()) {
      char name[] = "/tmp/kpdos-pipe-XXXXXX";
      next = ::mkostemp(name, O_CLOEXEC);
      if (next < 0) {
        message("Intermediate file error during pipe");
        break;
      }
      ::unlink(name);
    }
    in_fd_ = previous >= 0 ? previous : saved_in;
    out_fd_ = next >= 0 ? next : saved_out;
    try {
      execute_redirected(stages[i]);
    } catch (...) {
      in_fd_ = saved_in;
      out_fd_ = saved_out;
      if (previous >= 0) ::close(previous);
      if (next >= 0) ::close(next);
      throw;
    }
    if (previous >= 0) ::close(previous);
    previous = next;
    if (previous >= 0) ::lseek(previous, 0, SEEK_SET);
  }
  if (previous >= 0) ::close(previous);
  in_fd_ = saved_in;
  out_fd_ = saved_out;
}

void Interpreter::execute_redirected(std::string_view line) {
  // REM takes its text literally: a '>' in a remark creates no file.
  const CommandWord word = parse_command_word(line);
  if (word.builtin && word.name == "REM") return;

  Redirection redirection;
  const std::string command = strip_redirection(line, redirection);
  if (redirection.bad) {
    message("Syntax error");
    return;
  }
  if (redirection.empty()) {
    execute(command);
    return;
  }

  // The targets open through the DOS services like any file (no link followed, the
  // read-only attribute honoured, a device name opening the device); CON stays the
  // console. A file keeps its descriptor until the command is over.
  std::unique_ptr<DosFile> in_file;
  std::unique_ptr<DosFile> out_file;
  int in_fd = -1;
  int out_fd = -1;
  if (!redirection.input.empty() && !is_console(redirection.input)) {
    try {
      in_file = dos_.open(redirection.input, OpenMode::Input);
      in_fd = in_file->native_handle();
    } catch (const DosDeviceError& e) {
      message(e.text());
      return;
    } catch (const DosError&) {
      // in_fd stays -1: reported just below
    }
    if (in_fd < 0) {
      message("File not found");
      return;
    }
  }
  if (!redirection.output.empty() && !is_console(redirection.output)) {
    try {
      out_file =
          dos_.open(redirection.output, redirection.append ? OpenMode::Append : OpenMode::Output);
      // A print command starts here, so a failure to start it is the redirection's.
      out_fd = out_file->native_handle();
    } catch (const DosDeviceError& e) {
      message(e.text());
      return;
    } catch (const DosError&) {
      // out_fd stays -1: reported just below
    }
    if (out_fd < 0) {
      message("File creation error");
      return;
    }
  }

  const int saved_in = in_fd_;
  const int saved_out = out_fd_;
  if (in_fd >= 0) in_fd_ = in_fd;
  if (out_fd >= 0) out_fd_ = out_fd;
  struct Restore {
    Interpreter& self;
    int saved_in, saved_out;
    ~Restore() {
      self.in_fd_ = saved_in;
      self.out_fd_ = saved_out;
    }
  } restore{*this, saved_in, saved_out};
  execute(command);
}

void Interpreter::execute(std::string_view command) {
  const CommandWord word = parse_command_word(command);
  if (word.name.empty()) return;
  if (word.drive != 0) {
    try {
      if (!dos_.drive_mapped(word.drive)) {
        message(dos_error_message(ErrorCode::DeviceUnavailable));
        return;
      }
      dos_.set_current_drive(word.drive);
    } catch (const DosError&) {
      message(dos_error_message(ErrorCode::DeviceUnavailable));
    }
    return;
  }
  if (word.builtin) {
    const BuiltinCommand* builtin = find_builtin(word.name);
    try {
      builtin->handler(*this, word.tail);
    } catch (const DosError& e) {
      message(dos_error_message(e));
    }
    return;
  }
  launch(word, false);
}

std::unique_ptr<Interpreter::BatchFrame> Interpreter::load_batch(const std::string& dos_path,
                                                                 std::vector<std::string> params) {
  auto frame = std::make_unique<BatchFrame>();
  frame->dos_path = dos_path;
  frame->params = std::move(params);
  try {
    auto file = dos_.open(dos_path, OpenMode::Input);
    while (!file->eof()) frame->lines.push_back(file->read_line());
  } catch (const DosError& e) {
    if (e.code() != ErrorCode::InputPastEnd) return nullptr;
  }
  return frame;
}

void Interpreter::launch(const CommandWord& word, bool via_call) {
  const std::optional<FoundProgram> found =
      find_program(dos_, word.name, dos_env_get(env_, "PATH"), runner_.host_programs());
  const std::string tail(trim_leading_blanks(word.tail));
  if (!found) {
    if (dos_upper(word.name) == "HELP") {
      show_help();
      return;
    }
    message("Bad command or file name");
    return;
  }

  if (found->kind == ProgramKind::Batch) {
    std::vector<std::string> params{word.name};
    for (std::string& arg : split_arguments(word.tail)) params.push_back(std::move(arg));
    auto frame = load_batch(found->name, std::move(params));
    if (!frame) {
      message("Batch file missing");
      return;
    }
    if (via_call || frames_.empty()) {
      if (frames_.size() >= kMaxBatchNesting) {
        // A batch file that calls itself without end: DOS runs out of memory here.
        message("Insufficient memory");
        return;
      }
      frame->saved_echo = echo_;
      const std::size_t base = frames_.size();
      frames_.push_back(std::move(frame));
      // The called file has its own FOR and GOTO: a loop of the caller's line goes on
      // after it returns.
      const bool saved_in_for = in_for_;
      const bool saved_flow_break = flow_break_;
      in_for_ = false;
      run_frames(base);
      in_for_ = saved_in_for;
      flow_break_ = saved_flow_break || exit_requested_;
    } else {
      // A batch file named without CALL takes the place of the running one.
      frame->saved_echo = frames_.back()->saved_echo;
      frames_.back() = std::move(frame);
      flow_break_ = true;
    }
    return;
  }
  run_external(*found, tail);
}

void Interpreter::show_help() {
  // Without a HELP program of its own, the machine lists what the interpreter knows.
  write_line("The commands built into this command interpreter:");
  std::string line;
  for (const BuiltinCommand& command : builtin_commands()) {
    std::string name(command.name);
    name.resize(std::max<std::size_t>(name.size() + 1, 10), ' ');
    if (line.size() + name.size() > 79) {
      write_line(line);
      line.clear();
    }
    line += name;
  }
  if (!line.empty()) write_line(line);
  write_line("Programs run by name from the current directory and the PATH.");
  write_line("KP returns to the Kivo Pane menu.");
}

void Interpreter::run_external(const FoundProgram& program, std::string_view tail) {
  console_.screen().flush();
  try {
    lines_since_program_ = 0;
    const auto started = std::chrono::steady_clock::now();
    {
      ChildStdio stdio(in_fd_, out_fd_);
      errorlevel_ = runner_.run_program(program.host_file, program.name, tail);
    }
    const auto ran_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    if (runner_.last_program_broken()) {
      // Ctrl+C ended the program: as DOS does, a batch file asks before it goes on (and
      // the question is the pause a program that keeps dying would get).
      quick_failures_ = 0;
      if (in_batch() && ask_terminate_batch()) {
        while (!frames_.empty()) pop_frame();
        flow_break_ = true;
      }
      return;
    }
    if (!pace_quick_failures(errorlevel_, ran_ms)) {
      while (!frames_.empty()) pop_frame();
      flow_break_ = true;
    }
  } catch (const DosError& e) {
    if (e.code() == ErrorCode::FileNotFound || e.code() == ErrorCode::PathNotFound)
      message("Bad command or file name");
    else if (e.code() == ErrorCode::PermissionDenied)
      message("Access denied");
    else
      message("Cannot execute " + program.name);
  }
}

bool Interpreter::ask_terminate_batch() {
  console_.write("^C\r\n");
  while (true) {
    console_.write("Terminate batch job (Y/N)? ");
    int key = 0;
    try {
      key = runner_.wait_key();
    } catch (const DosError& e) {
      if (e.code() != ErrorCode::InputPastEnd) throw;
      key = 'Y';  // no keyboard: nobody can answer, so the batch ends
    }
    if (key == 'y' || key == 'Y' || key == 3) {
      console_.write("Y\r\n");
      return true;
    }
    if (key == 'n' || key == 'N') {
      console_.write("N\r\n");
      return false;
    }
    console_.write("\r\n");
  }
}

bool Interpreter::pace_quick_failures(int exit_code, std::int64_t ran_ms) {
  // 128 + signal number is how a program that a signal ended comes back.
  constexpr int kQuickFailuresBeforePause = 3;
  constexpr std::int64_t kQuickMs = 1000;
  const bool died = exit_code > 128 && exit_code < 128 + 65;
  if (!in_batch() || !died || ran_ms >= kQuickMs) {
    quick_failures_ = 0;
    return true;
  }
  if (++quick_failures_ < kQuickFailuresBeforePause) return true;
  quick_failures_ = 0;
  message("The program ended abnormally " + std::to_string(kQuickFailuresBeforePause) +
          " times in a row.");
  console_.write("Press any key to go on (Ctrl+C ends the batch) . . .");
  console_.screen().flush();
  int key = 3;
  try {
    key = runner_.wait_key();
  } catch (const DosError& e) {
    if (e.code() != ErrorCode::InputPastEnd) throw;
  }
  console_.write("\r\n");
  return key != 3;
}

void Interpreter::run_frames(std::size_t base_depth) {
  while (frames_.size() > base_depth && !exit_requested_) {
    constexpr int kLinesBeforeLookingForBreak = 32;
    if (++lines_since_program_ >= kLinesBeforeLookingForBreak && runner_.break_pressed() &&
        ask_terminate_batch()) {
      // Y ends every batch file of this interpreter, CALLed ones too.
      while (!frames_.empty()) pop_frame();
      flow_break_ = true;
      return;
    }
    if (frames_.size() <= base_depth) break;
    BatchFrame& frame = *frames_.back();
    if (frame.next >= frame.lines.size()) {
      pop_frame();
      continue;
    }
    const std::string line = frame.lines[frame.next++];
    execute_line(line, true);
    // What a long batch file writes shows as it runs, a few times a second, not only at
    // the next prompt or key wait.
    constexpr auto kBatchPresentEvery = std::chrono::milliseconds(50);
    const auto now = std::chrono::steady_clock::now();
    if (now - last_batch_present_ >= kBatchPresentEvery) {
      console_.screen().flush();
      last_batch_present_ = now;
    }
  }
  while (frames_.size() > base_depth) pop_frame();
}

void Interpreter::pop_frame() {
  echo_ = frames_.back()->saved_echo;
  frames_.pop_back();
}

int Interpreter::run_command_line(std::string_view line) {
  execute_line(line, false);
  console_.screen().flush();
  return errorlevel_;
}

int Interpreter::run_batch(std::string_view dos_path, const std::vector<std::string>& args) {
  std::string path(dos_path);
  try {
    if (dos_name_part(path).find('.') == std::string::npos && !dos_.exists(path)) path += ".BAT";
    if (!dos_.exists(path)) {
      message("Bad command or file name");
      return errorlevel_;
    }
    path = dos_.full_path(path);
  } catch (const DosError&) {
    message("Bad command or file name");
    return errorlevel_;
  }
  std::vector<std::string> params{std::string(dos_path)};
  params.insert(params.end(), args.begin(), args.end());
  auto frame = load_batch(path, std::move(params));
  if (!frame) {
    message("Batch file missing");
    return errorlevel_;
  }
  frame->saved_echo = echo_;
  const std::size_t base = frames_.size();
  frames_.push_back(std::move(frame));
  run_frames(base);
  console_.screen().flush();
  return errorlevel_;
}

int Interpreter::interactive() {
  bool blank_line_first = false;
  while (!exit_requested_) {
    if (echo_) {
      // After a command's output a blank line separates it from the next prompt.
      // (not on a screen just cleared: CLS leaves the prompt on the top row)
      const bool cleared =
          console_.screen().cursor_row() == 1 && console_.screen().cursor_col() == 1;
      if (blank_line_first && !cleared) console_.write("\r\n");
      console_.write(prompt_text());
    }
    console_.screen().flush();
    std::string line;
    try {
      line = runner_.read_line();
    } catch (const DosError& e) {
      if (e.code() != ErrorCode::InputPastEnd) throw;
      break;
    }
    if (line == ProgramRunner::kBrokenLine) line.clear();  // a new prompt
    console_.write("\r\n");
    blank_line_first = !trim_blanks(line).empty();
    execute_line(line, false);
  }
  console_.screen().flush();
  return errorlevel_;
}

// ---- Batch control ----

void Interpreter::goto_label(std::string_view label) {
  if (frames_.empty()) return;  // GOTO at the prompt does nothing
  std::string_view target = trim_leading_blanks(label);
  while (!target.empty() && (target[0] == ':' || is_dos_delimiter(target[0])))
    target.remove_prefix(1);
  std::size_t end = 0;
  while (end < target.size() && !is_dos_delimiter(target[end])) ++end;
  // DOS compares the first eight characters of a label.
  const std::string wanted = dos_upper(target.substr(0, std::min<std::size_t>(end, 8)));

  BatchFrame& frame = *frames_.back();
  flow_break_ = true;
  if (!wanted.empty()) {
    for (std::size_t i = 0; i < frame.lines.size(); ++i) {
      std::string_view line = trim_leading_blanks(frame.lines[i]);
      if (line.empty() || line[0] != ':') continue;
      line.remove_prefix(1);
      std::size_t n = 0;
      while (n < line.size() && !is_dos_delimiter(line[n])) ++n;
      if (dos_upper(line.substr(0, std::min<std::size_t>(n, 8))) == wanted) {
        frame.next = i + 1;
        return;
      }
    }
  }
  message("Label not found");
  pop_frame();
}

void Interpreter::shift() {
  if (frames_.empty()) return;
  auto& params = frames_.back()->params;
  if (!params.empty()) params.erase(params.begin());
}

void Interpreter::call(std::string_view tail) {
  const CommandWord word = parse_command_word(tail);
  if (word.name.empty()) return;
  if (word.builtin || word.drive != 0) {
    execute(tail);
    return;
  }
  launch(word, true);
}

void Interpreter::request_exit(int code) {
  errorlevel_ = code;
  exit_requested_ = true;
  flow_break_ = true;
}

namespace {

// The next word of an IF or FOR line: up to a blank or DOS delimiter, quotes kept whole.
std::string_view next_word(std::string_view& text, bool stop_at_equals = true) {
  text = trim_leading_blanks(text);
  std::size_t n = 0;
  bool quoted = false;
  while (n < text.size()) {
    const char c = text[n];
    if (c == '"') quoted = !quoted;
    if (!quoted && (is_blank(c) || c == ',' || c == ';' || (stop_at_equals && c == '='))) break;
    ++n;
  }
  const std::string_view word = text.substr(0, n);
  text.remove_prefix(n);
  return word;
}

// FOR's words are separated by any of DOS's delimiters (blank, tab, ',', ';', '='), as
// many as written: "FOR,;=%C,;=IN,;=(A),;=DO,;=ECHO %C" is "FOR %C IN (A) DO ECHO %C".
std::string_view skip_delimiters(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && is_dos_delimiter(text[n])) ++n;
  return text.substr(n);
}

std::string_view next_for_word(std::string_view& text) {
  text = skip_delimiters(text);
  std::size_t n = 0;
  while (n < text.size() && !is_dos_delimiter(text[n]) && text[n] != '(') ++n;
  const std::string_view word = text.substr(0, n);
  text.remove_prefix(n);
  return word;
}

}  // namespace

void Interpreter::run_if(std::string_view tail) {
  std::string_view rest = tail;
  std::string_view word = next_word(rest);
  bool negate = false;
  if (iequals(word, "NOT")) {
    negate = true;
    word = next_word(rest);
  }
  bool condition = false;
  if (iequals(word, "ERRORLEVEL")) {
    const std::string_view number = next_word(rest);
    if (number.empty() || number.size() > 3 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
      message("Syntax error");
      return;
    }
    condition = errorlevel_ >= std::stoi(std::string(number));
  } else if (iequals(word, "EXIST")) {
    std::string name(next_word(rest));
    std::erase(name, '"');
    if (name.empty()) {
      message("Syntax error");
      return;
    }
    try {
      if (dos_upper(dos_name_part(name)) == "NUL") {
        // "IF EXIST DIR\NUL" asks whether the directory exists.
        const std::string_view dir = dos_dir_part(name);
        condition = dir.empty() || dos_.exists(dir);
      } else {
        condition = dos_.find_first(name, 0).has_value();
      }
    } catch (const DosError&) {
      condition = false;
    }
  } else {
    // string1==string2 (blanks around == allowed); the comparison is exact, as in DOS.
    const std::string_view left = word;
    rest = trim_leading_blanks(rest);
    if (left.empty() || rest.substr(0, 2) != "==") {
      message("Syntax error");
      return;
    }
    rest.remove_prefix(2);
    const std::string_view right = next_word(rest);
    if (right.empty()) {
      message("Syntax error");
      return;
    }
    condition = left == right;
  }
  const std::string_view command = trim_leading_blanks(rest);
  if (command.empty()) {
    message("Syntax error");
    return;
  }
  if (condition != negate) execute(command);
}

void Interpreter::run_for(std::string_view tail) {
  if (in_for_) {
    message("FOR cannot be nested");
    return;
  }
  std::string_view rest = skip_delimiters(tail);
  if (rest.size() < 2 || rest[0] != '%' || is_dos_delimiter(rest[1])) {
    message("Syntax error");
    return;
  }
  const char variable = rest[1];
  rest.remove_prefix(2);
  if (!iequals(next_for_word(rest), "IN")) {
    message("Syntax error");
    return;
  }
  rest = skip_delimiters(rest);
  const auto close = rest.find(')');
  if (rest.empty() || rest[0] != '(' || close == std::string_view::npos) {
    message("Syntax error");
    return;
  }
  const std::vector<std::string> set = split_arguments(rest.substr(1, close - 1));
  rest.remove_prefix(close + 1);
  if (!iequals(next_for_word(rest), "DO")) {
    message("Syntax error");
    return;
  }
  const std::string command(skip_delimiters(rest));
  if (command.empty()) {
    message("Syntax error");
    return;
  }

  // Wildcard items stand for the matching files, each with the item's drive and path.
  std::vector<std::string> values;
  for (const std::string& item : set) {
    if (!has_wildcards(item)) {
      values.push_back(item);
      continue;
    }
    const std::string dir(dos_dir_part(item));
    try {
      for (auto entry = dos_.find_first(item, 0); entry; entry = dos_.find_next())
        values.push_back(dir + entry->name);
    } catch (const DosError&) {
      // No files, or a refused path: the item stands for nothing.
    }
  }

  const std::string marker{'%', variable};
  const bool echo_each = !frames_.empty() && echo_ && !line_quiet_;
  in_for_ = true;
  flow_break_ = false;
  struct ForDone {
    bool& flag;
    ~ForDone() { flag = false; }
  } done{in_for_};
  for (const std::string& value : values) {
    std::string expanded;
    for (std::size_t i = 0; i < command.size(); ++i) {
      if (command.compare(i, 2, marker) == 0) {
        expanded += value;
        ++i;
      } else {
        expanded += command[i];
      }
    }
    if (echo_each) echo_command(expanded);
    execute(expanded);
    if (flow_break_ || exit_requested_) break;
  }
}

}  // namespace kp
