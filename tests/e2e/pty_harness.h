// End-to-end test harness: runs a built program (kpdos) on a pseudo-terminal, sends it
// keys, and reads the PC screen back from the machine's video memory. Every byte the
// program writes also goes through a terminal emulator (TerminalMirror), which answers
// the program's queries as a terminal does (terminal_check.h holds it against the PC's
// screen). Every wait polls with a deadline; the child is always killed when the harness
// ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "platform/core/video_memory.h"
#include "tests/e2e/terminal_mirror.h"
#include "tests/screen_text.h"

namespace kp::e2e {

namespace fs = std::filesystem;

// Where the built programs are: KP_BUILD_BIN (set by CTest), else ../bin beside the test.
inline fs::path build_bin() {
  if (const char* bin = std::getenv("KP_BUILD_BIN"); bin && *bin) return bin;
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin";
}

inline std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A program running on its own pseudo-terminal.
class PtyProcess {
 public:
  static constexpr int kDefaultTimeoutMs = 15000;

  // Starts `program` with `args` (argv[0] is the program's path) and the environment
  // of this process plus `env` ("NAME=value"; "NAME=" alone removes NAME). The
  // terminal is `rows` x `cols`.
  PtyProcess(const fs::path& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}, int rows = 30, int cols = 100)
      : mirror_(rows, cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      for (const auto& e : env) {
        const auto eq = e.find('=');
        if (eq == e.size() - 1)
          ::unsetenv(e.substr(0, eq).c_str());
        else
          ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      std::vector<char*> argv;
      for (auto& s : argv_strings) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    if (master_ >= 0) {
      ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
      ::tcgetattr(master_, &initial_modes_);
      // The program's side, held open only to see how much typed input it has not read.
      if (const char* name = ::ptsname(master_))
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    mirror_.set_reply([this](std::string_view reply) {
      // A cursor report the test chose replaces the emulator's own.
      if (reply_row_ > 0 && reply.size() > 3 && reply.back() == 'R') return;
      while (!reply.empty()) {
        const ssize_t n = ::write(master_, reply.data(), reply.size());
        if (n > 0)
          reply.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
          return;
      }
    });
  }

  ~PtyProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  pid_t pid() const { return pid_; }

  // Bytes typed on the terminal.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        return;
      } else {
        pump(5);
      }
    }
  }

  // Polls (reading the terminal's output meanwhile) until `done` holds or the time is up.
  // When the harness watches a machine, the terminal is then checked at the next quiet
  // point.
  bool wait_until(const std::function<bool()>& done, int timeout_ms = kDefaultTimeoutMs) {
    if (!poll_until(done, timeout_ms)) return false;
    if (after_wait_) after_wait_();
    return true;
  }

  // Waits for the program to end; false when it is still running at the deadline.
  bool wait_exit(int timeout_ms = kDefaultTimeoutMs) {
    return poll_until(
        [this] {
          if (exited_) return true;
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
            pump(0);
          }
          return exited_;
        },
        timeout_ms);
  }

  bool exited() const { return exited_; }
  // The exit status, or -1 when it ended by a signal or has not ended.
  int exit_status() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

  // Everything the program wrote to the terminal so far.
  const std::string& output() const { return output_; }
  // The terminal's modes now, and as they were when the program started.
  termios modes() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }
  const termios& initial_modes() const { return initial_modes_; }

  // The answer given to a cursor position query (ESC [ 6 n), in terminal cells, instead of
  // where the emulator's cursor is (a terminal that answers so, to try a program's
  // reading of it).
  void set_cursor_reply(int row, int col) {
    reply_row_ = row;
    reply_col_ = col;
  }

  // Reads what is there, waiting at most `ms` for the first byte; the emulator takes it
  // all and answers queries.
  void pump(int ms) {
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, ms) <= 0) return;
    char buf[4096];
    while (true) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      const std::size_t scan_from = output_.size() >= 3 ? output_.size() - 3 : 0;
      output_.append(buf, static_cast<std::size_t>(n));
      mirror_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      if (reply_row_ <= 0) continue;
      for (std::size_t at = output_.find("\x1b[6n", scan_from); at != std::string::npos;
           at = output_.find("\x1b[6n", at + 1)) {
        const std::string reply =
            "\x1b[" + std::to_string(reply_row_) + ";" + std::to_string(reply_col_) + "R";
        ssize_t ignored = ::write(master_, reply.data(), reply.size());
        (void)ignored;
      }
    }
  }

  // The terminal as a user's terminal would show it now.
  const TerminalMirror& mirror() const { return mirror_; }
  // Typed bytes the program has not read yet.
  int unread_input() const {
    int n = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &n) != 0) return 0;
    return n;
  }
  // Resizes the terminal (the program gets SIGWINCH) and the emulator with it.
  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);
    mirror_.resize(rows, cols);
  }

  // Runs after every wait_until that succeeds (the terminal check of terminal_check.h).
  void set_after_wait(std::function<void()> hook) { after_wait_ = std::move(hook); }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  int status_ = 0;
  termios initial_modes_{};
  bool poll_until(const std::function<bool()>& done, int timeout_ms) {
    const std::int64_t deadline = now_ms() + timeout_ms;
    while (true) {
      if (done()) return true;
      if (now_ms() >= deadline) return false;
      pump(10);
    }
  }
  int slave_ = -1;
  std::string output_;
  TerminalMirror mirror_;
  int reply_row_ = 0;  // 0: the emulator answers
  int reply_col_ = 0;
  std::function<void()> after_wait_;
};

// The machine's video memory, read as the programs left it (mapped read-only once the
// file exists at its full size).
class VideoReader {
 public:
  explicit VideoReader(fs::path file) : file_(std::move(file)) {}
  ~VideoReader() {
    if (state_ != nullptr) ::munmap(const_cast<VideoState*>(state_), sizeof(VideoState));
  }
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  const VideoState* state() {
    if (state_ != nullptr) return state_;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == sizeof(VideoState)) {
      void* p = ::mmap(nullptr, sizeof(VideoState), PROT_READ, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) state_ = static_cast<const VideoState*>(p);
    }
    ::close(fd);
    return state_;
  }

  // The characters of a row (1-based) as the programs read them (a cell left unknown by
  // a foreign program is a space), trailing blanks removed; "" before the file exists.
  std::string row_text(int row) {
    const VideoState* vs = state();
    return vs == nullptr ? std::string{} : test::ScreenText(*vs).row(row);
  }
  // The first row (1-based) that holds `text`, or 0.
  int find_row(std::string_view text) {
    const VideoState* vs = state();
    return vs == nullptr ? 0 : test::ScreenText(*vs).find_row(text);
  }
  std::string screen_text() {
    const VideoState* vs = state();
    return vs == nullptr ? std::string(kRows, '\n') : test::ScreenText(*vs).all();
  }
  Cell cell(int row, int col) {
    const VideoState* vs = state();
    return vs ? vs->cells[row - 1][col - 1] : Cell{};
  }
  bool known(int row, int col) {
    const VideoState* vs = state();
    return vs != nullptr && vs->known[row - 1][col - 1] != 0;
  }

 private:
  fs::path file_;
  const VideoState* state_ = nullptr;
};

// A DOS prompt waiting at the cursor: the cursor row holds just the prompt and the cursor
// stands right after it.
inline bool wait_prompt(PtyProcess& p, VideoReader& video, std::string_view prompt) {
  return p.wait_until([&] {
    const VideoState* vs = video.state();
    return vs != nullptr && video.row_text(vs->cursor_row) == prompt &&
           vs->cursor_col == static_cast<int>(prompt.size()) + 1;
  });
}

// Types a command line at the prompt: the keys, then (once they show, so that a wait for
// the next prompt does not see this one) Enter.
inline void type_line(PtyProcess& p, VideoReader& video, std::string_view line) {
  p.send(line);
  EXPECT_TRUE(p.wait_until([&] {
    const VideoState* vs = video.state();
    return vs != nullptr && video.row_text(vs->cursor_row).ends_with(line);
  })) << video.screen_text();
  p.send("\r");
}

}  // namespace kp::e2e
