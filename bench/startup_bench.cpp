// Start-up figures: the time from starting kivopane under kpdos on a pseudo-terminal to
// the finished first frame of the main menu, and from starting kivopane alone (one turn
// of the KP.BAT loop) to the same frame, side by side in one run with Debian's
// `dialog --menu` showing a 15-item menu until its first frame is on the terminal (the
// end of its first burst of output). Also the time of kpdos running an empty batch file,
// the part of the figure that is the machine and not the shell. Last, the whole turn as
// the user sees it: from Enter on an item running the host's `true` to the menu back on
// the terminal, paired run by run with a shell loop around `dialog --menu` (dialog ends,
// `true` runs, dialog draws again) timed the same way with the same key.
//
// Usage: startup_bench [runs] (default 15). kpdos and kivopane are taken from the
// build's bin/ folder beside this program's folder. `startup_bench --prepare DIR` only
// makes the machine of the real turns in DIR and ends, for tracing a turn by hand
// (`strace -f kpdos --machine DIR`, Enter on the menu).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_util.h"
#include "dist/program_dir.h"
#include "kpdos/machine.h"
#include "platform/core/video_memory.h"
#include "platform/dos/host_dos.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "shell/logon.h"
#include "shell/main_menu.h"
#include "shell/startup.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The real boot and the real turn of the batch loop run on a machine set up as a new one
// (AUTOEXEC.BAT, KP.BAT with its marker cleanup and KIVOPANE) with a 15-item menu: the
// menu's frame is finished when its last item has shown and the output is quiet; the
// program an item starts prints the turn mark.
constexpr std::string_view kMenuSentinel = "ITEM 15";
constexpr std::string_view kTurnMark = "TURN-MARK";

double ms_since(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

std::string le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string pad(const std::string& s, std::size_t w) {
  std::string out = s.substr(0, std::min(s.size(), w));
  out.append(w - out.size(), ' ');
  return out;
}
void put(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// A child on a fresh 25x80 pseudo-terminal, in the machine with its boot token when given.
using kp::bench::PtyChild;
PtyChild spawn(const std::vector<std::string>& argv, const fs::path& cwd = {},
               const char* machine = nullptr, const char* boot_token = nullptr) {
  kp::bench::EnvChanges env;
  if (machine != nullptr) env.emplace_back("KPDOS_MACHINE", machine);
  if (boot_token != nullptr) env.emplace_back("KPDOS_BOOT", boot_token);
  return kp::bench::spawn_on_pty(argv, cwd, env);
}

// Reads what the child writes, answering cursor-position queries as a terminal does
// (unless `answer` is false: a terminal that never answers). Appends the bytes to `seen`
// when given. Returns false at end of output.
bool drain(int master, Clock::time_point* last_data, bool answer = true,
           std::string* seen = nullptr) {
  char buf[65536];
  const ssize_t n = read(master, buf, sizeof buf);
  if (n <= 0) return false;
  const std::string_view data(buf, static_cast<std::size_t>(n));
  if (seen != nullptr) seen->append(data);
  if (answer && data.find("\x1b[6n") != std::string_view::npos) {
    const ssize_t ignored = write(master, "\x1b[1;1R", 6);
    (void)ignored;
  }
  if (last_data) *last_data = Clock::now();
  return true;
}

void finish(PtyChild& child, bool terminate) {
  // The child leads its own session; the group takes the programs it started too.
  if (terminate) kill(-child.pid, SIGTERM);
  pollfd p{child.master, POLLIN, 0};
  while (poll(&p, 1, 2000) > 0 && drain(child.master, nullptr)) {
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.master);
}

// From the start of a program on the pty to the last byte of its first frame: the
// output then stays quiet while it waits for a key (the menu's clock next writes at the
// turn of the second, so the quiet window is kept short). The same rule times dialog.
constexpr int kQuietMs = 30;
// With a `sentinel`, a run whose output never showed it counts as failed (-1).
double time_first_frame(PtyChild child, Clock::time_point t0, std::string_view sentinel = {}) {
  Clock::time_point last = t0;
  bool any = false;
  std::string seen;
  pollfd p{child.master, POLLIN, 0};
  while (poll(&p, 1, any ? kQuietMs : 5000) > 0) {
    if (!drain(child.master, &last, true, &seen)) break;
    any = true;
  }
  finish(child, true);
  if (!sentinel.empty() && seen.find(sentinel) == std::string::npos) {
    std::fprintf(stderr, "startup_bench: no menu shown: %.200s\n", seen.c_str());
    return -1;
  }
  return any ? ms_since(t0, last) : -1;
}

// Each run starts on a new terminal that shows nothing yet, as after a foreign program:
// the whole menu is drawn.
void reset_program_dir(const fs::path& prog_dir) {
  fs::remove(prog_dir.parent_path().parent_path() / "video.mem");
  put(prog_dir / "KP.DAT", le16(1));  // back from a program: the usual start
  fs::remove(prog_dir / "KP.DOS");
  fs::remove(prog_dir / "ACTIVITY.LOG");
  fs::remove(prog_dir / "ACTIVITY.DAT");
}

// kivopane under kpdos: from starting kpdos with the batch file that starts the shell to
// the finished first frame of the main menu.
double time_kivopane(const fs::path& kpdos, const fs::path& machine, const fs::path& prog_dir) {
  reset_program_dir(prog_dir);
  const auto t0 = Clock::now();
  return time_first_frame(spawn({kpdos.string(), "--machine", machine.string(), "C:\\RUN.BAT"}), t0,
                          kMenuSentinel);
}

// kivopane started directly in its program directory (what the KP.BAT loop's interpreter
// does at each turn), to the finished first frame of the main menu. A program of the
// machine runs only with a boot token of the machine: the bench issues one of its own.
constexpr const char* kBenchBootToken = "0123456789abcdef0123456789abcdef";
double time_kivopane_alone(const fs::path& kivopane, const fs::path& machine,
                           const fs::path& prog_dir) {
  reset_program_dir(prog_dir);
  fs::create_directories(machine / "boot");
  put(machine / "boot" / kBenchBootToken, "");
  const auto t0 = Clock::now();
  return time_first_frame(spawn({kivopane.string()}, prog_dir, machine.c_str(), kBenchBootToken),
                          t0, kMenuSentinel);
}

// kpdos alone, running an empty batch file to its end.
double time_kpdos_alone(const fs::path& kpdos, const fs::path& machine) {
  const auto t0 = Clock::now();
  PtyChild child = spawn({kpdos.string(), "--machine", machine.string(), "C:\\EMPTY.BAT"});
  pollfd p{child.master, POLLIN, 0};
  while (poll(&p, 1, 5000) > 0 && drain(child.master, nullptr)) {
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  const double ms = ms_since(t0, Clock::now());
  close(child.master);
  return ms;
}

// dialog --menu with 15 items: from its start to the last byte of its first frame (the
// output is then quiet while it waits for a key).
std::vector<std::string> dialog_menu_argv();
double time_dialog() {
  const auto t0 = Clock::now();
  return time_first_frame(spawn(dialog_menu_argv()), t0);
}

// The program directory an installed shell finds: the batch loop marker, the settings
// and a main menu of 15 items.
// The bench's menu group: 15 items in C:\, each running `program`.
std::string bench_group(const std::string& program) {
  auto record = [](const std::string& desc, const std::string& prog, int count) {
    return pad(desc, 28) + pad("C:\\", 54) + pad(prog, 20) + le16(0) + le16(count) + pad("", 8);
  };
  std::string group = record("Main Menu", "", 16);
  for (int i = 1; i <= 15; ++i) group += record("Item " + std::to_string(i), program, 0);
  return group;
}

void install_shell(const fs::path& drive_c, const fs::path& machine) {
  const fs::path dir = drive_c / "KIVOPANE";
  fs::create_directories(dir);
  fs::copy_file(machine / "drive_a" / "KIVOPANE.EXE", dir / "KIVOPANE.EXE",
                fs::copy_options::overwrite_existing);
  put(dir / "KP.BAT", "@echo off\r\n");
  put(dir / "SETUP2.DAT", pad("KP", 8) + pad("C", 2) + pad("C:\\KIVOPANE", 40));
  std::string setup;
  for (int c : {15, 14, 11, 10, 12, 3, 2, 15, 14, 11, 10, 12, 3, 2, 7}) setup += le16(c);
  setup += le16(3) + le16(1) + le16(0) + le16(1) + std::string(20, ' ') + le16(0);
  put(dir / "SETUP.DAT", setup);
  put(dir / "SETUP1.DAT",
      pad("A", 2) + le16(0) + le16(1) + pad("KP", 8) + pad("", 10) + pad("", 12));
  put(dir / "SETUP6.DAT", le16(1) + le16(0));
  put(dir / "SETUP7.DAT", pad("KP.CFG", 12) + le16(0));
  put(dir / "EXTOPTS.DAT", std::string(10, '\0'));
  put(dir / "KP.CFG", bench_group("EDIT.COM"));
  put(drive_c / "RUN.BAT", "@echo off\r\nC:\r\ncd \\KIVOPANE\r\nKIVOPANE\r\n");
  put(drive_c / "EMPTY.BAT", "@echo off\r\n");
}

// A machine as a new one is made, with the bench's 15-item menu whose every item runs a
// foreign program that prints one line.
void install_real_machine(const fs::path& machine, const fs::path& bin) {
  kp::prepare_machine(machine, bin, kp::write_ready_program_dir);
  const fs::path drive_c = machine / "drive_c";
  const std::string kp_bat = kp::kp_bat_text('C', "KIVOPANE");
  install_shell(drive_c, machine);
  put(drive_c / "KIVOPANE" / "KP.BAT", kp_bat);
  put(drive_c / "KIVOPANE" / "KP.CFG", bench_group("MARK.COM"));
  put(drive_c / "MARK.COM", "#!/bin/sh\necho " + std::string(kTurnMark) + "\n");
  fs::permissions(drive_c / "MARK.COM", fs::perms::owner_all);
}

// The shell's own start-up steps in this process, on the machine's drive C: (a real
// DOS over the host files, a recording terminal): the cold start and the warm restart up
// to the menu. What is left of the figure above is kpdos and the process start.
struct StopAtMenu {};
class TimedMenu final : public kp::MainMenu {
 public:
  Clock::time_point reached;
  kp::MenuChoice run(kp::Devices&, kp::ShellState&, const std::function<void()>&) override {
    reached = Clock::now();
    throw StopAtMenu{};
  }
};

double time_startup_steps(const fs::path& drive_c) {
  put(drive_c / "KIVOPANE" / "KP.DAT", le16(1));
  kp::SystemClock clock;
  kp::FakeClock script_clock;
  auto dos = kp::make_test_dos(drive_c, clock);
  dos->chdir("C:\\KIVOPANE");
  auto video = kp::VideoMemory::in_process();
  kp::RecordingTerminal terminal;
  kp::Screen screen(*video, &terminal);
  kp::ScriptedInputSource script(script_clock);
  kp::Keyboard keyboard(script, clock);
  kp::Mouse mouse(true);
  kp::Graphics graphics(video.get());
  kp::Devices devices{screen, keyboard, mouse, *dos, *dos, graphics};
  kp::UserLogon logon;
  TimedMenu menu;
  const auto t0 = Clock::now();
  try {
    kp::Shell(devices, logon, menu).run();
  } catch (const StopAtMenu&) {
  }
  return ms_since(t0, menu.reached);
}

// Reads until `sentinel` has shown after `from` (an offset into `seen`) and the output
// then stays quiet for kQuietMs: the time of the last byte, or nothing after `limit_ms`.
std::optional<Clock::time_point> wait_frame(int master, bool answer, std::string& seen,
                                            std::size_t from, std::string_view sentinel,
                                            int limit_ms = 5000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  Clock::time_point last = Clock::now();
  bool shown = false;
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, shown ? kQuietMs : 100) <= 0) {
      if (shown) return last;
      continue;
    }
    if (!drain(master, &last, answer, &seen)) return std::nullopt;
    shown = shown || seen.find(sentinel, from) != std::string::npos;
  }
  return std::nullopt;
}

// Reads until `text` shows after `from`: the time of the read that brought it.
std::optional<Clock::time_point> wait_text(int master, bool answer, std::string& seen,
                                           std::size_t from, std::string_view text) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    Clock::time_point at;
    if (!drain(master, &at, answer, &seen)) return std::nullopt;
    if (seen.find(text, from) != std::string::npos) return at;
  }
  return std::nullopt;
}

struct RealFigures {
  std::vector<double> boot_ms;
  std::vector<double> turn_ms;
};

// Boots the machine on a new pty (to the finished menu) and runs `turns` turns: Enter
// starts a foreign program that prints a line and ends, and the turn lasts from that
// line to the finished menu frame.
void time_real(const fs::path& kpdos, const fs::path& machine, bool answer, int turns,
               RealFigures& out) {
  const fs::path prog_dir = machine / "drive_c" / "KIVOPANE";
  reset_program_dir(prog_dir);
  const auto t0 = Clock::now();
  PtyChild child = spawn({kpdos.string(), "--machine", machine.string()});
  std::string seen;
  const auto menu = wait_frame(child.master, answer, seen, 0, kMenuSentinel);
  if (!menu) {
    std::fprintf(stderr, "startup_bench: the boot showed no menu\n");
    finish(child, true);
    return;
  }
  out.boot_ms.push_back(ms_since(t0, *menu));
  for (int i = 0; i < turns; ++i) {
    const std::size_t from = seen.size();
    const ssize_t ignored = write(child.master, "\r", 1);
    (void)ignored;
    // The program's line, then the menu after it.
    const auto mark_at = wait_text(child.master, answer, seen, from, kTurnMark);
    if (!mark_at) break;
    const std::size_t mark = seen.find(kTurnMark, from);
    const auto frame = wait_frame(child.master, answer, seen, mark, kMenuSentinel);
    if (!frame) break;
    out.turn_ms.push_back(ms_since(*mark_at, *frame));
  }
  finish(child, true);
}

// The whole turn as the user sees it: from Enter on a menu item to the finished menu
// back on the terminal, for `turns` turns after the first frame of the program on `child`.
// The peer is a shell loop around `dialog --menu` (dialog ends on Enter, `true` runs,
// dialog draws its menu again), timed the same way with the same key.
// Where the time of our whole turn goes, from Enter: the shell's first bytes (its screen
// handed over), the machine's terminal reset after the program (the parent interpreter
// awake again), the next shell's mouse reporting turned on (it has started up and read
// its files), the finished menu.
struct TurnSegments {
  std::vector<double> handed_ms, parent_ms, shell_ms, frame_ms;
};
constexpr std::string_view kParentResetMark =
    "\x1b"
    "7";
constexpr std::string_view kMouseOnMark = "\x1b[?1000h";

// The time of the read that brought the byte at `offset` of what was seen.
Clock::time_point time_of(const std::vector<std::pair<std::size_t, Clock::time_point>>& reads,
                          std::size_t offset) {
  for (const auto& [end, at] : reads)
    if (offset < end) return at;
  return reads.empty() ? Clock::time_point{} : reads.back().second;
}

std::vector<double> time_enter_turns(PtyChild child, std::string_view sentinel, int turns,
                                     TurnSegments* segments = nullptr) {
  std::vector<double> out;
  std::string seen;
  if (wait_frame(child.master, true, seen, 0, sentinel)) {
    for (int i = 0; i < turns; ++i) {
      const std::size_t from = seen.size();
      const auto t0 = Clock::now();
      const ssize_t ignored = write(child.master, "\r", 1);
      (void)ignored;
      // Each read's end and time, for the segments.
      std::vector<std::pair<std::size_t, Clock::time_point>> reads;
      const auto deadline = t0 + std::chrono::seconds(5);
      std::optional<Clock::time_point> frame;
      Clock::time_point last = t0;
      bool shown = false;
      while (Clock::now() < deadline) {
        pollfd p{child.master, POLLIN, 0};
        if (poll(&p, 1, shown ? kQuietMs : 100) <= 0) {
          if (shown) {
            frame = last;
            break;
          }
          continue;
        }
        if (!drain(child.master, &last, true, &seen)) break;
        reads.emplace_back(seen.size(), last);
        shown = shown || seen.find(sentinel, from) != std::string::npos;
      }
      if (!frame) break;
      out.push_back(ms_since(t0, *frame));
      if (segments == nullptr) continue;
      const std::size_t parent = seen.find(kParentResetMark, from);
      const std::size_t mouse =
          seen.find(kMouseOnMark, parent == std::string::npos ? from : parent);
      if (parent == std::string::npos || mouse == std::string::npos) continue;
      segments->handed_ms.push_back(ms_since(t0, time_of(reads, from)));
      segments->parent_ms.push_back(ms_since(t0, time_of(reads, parent)));
      segments->shell_ms.push_back(ms_since(t0, time_of(reads, mouse)));
      segments->frame_ms.push_back(ms_since(t0, *frame));
    }
  } else {
    std::fprintf(stderr, "startup_bench: no menu before the turns\n");
  }
  finish(child, true);
  return out;
}

std::vector<std::string> dialog_menu_argv() {
  std::vector<std::string> argv = {"/usr/bin/dialog", "--menu", "MAIN MENU", "25", "80", "15"};
  for (int i = 1; i <= 15; ++i) {
    argv.push_back(std::string(1, static_cast<char>('A' + i - 1)));
    argv.push_back("Item " + std::to_string(i));
  }
  return argv;
}

// `while dialog --menu ...; do true; done` in the host's shell.
std::vector<std::string> dialog_loop_argv() {
  std::string loop = "while";
  for (const auto& word : dialog_menu_argv()) loop += " '" + word + "'";
  loop += "; do true; done";
  return {"/bin/sh", "-c", loop};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin";
  if (argc > 2 && std::string_view(argv[1]) == "--prepare") {
    install_real_machine(argv[2], bin);
    return 0;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const fs::path kpdos = bin / "kpdos";
  if (!fs::exists(kpdos) || !fs::exists(bin / "kivopane")) {
    std::fprintf(stderr, "startup_bench: build kpdos and kivopane first (%s)\n", bin.c_str());
    return 1;
  }
  const fs::path machine =
      fs::temp_directory_path() / ("kp_startup_bench_" + std::to_string(getpid()));
  fs::remove_all(machine);
  kp::prepare_machine(machine, bin);
  install_shell(machine / "drive_c", machine);

  if (!fs::exists("/usr/bin/dialog")) {
    std::fprintf(stderr, "startup_bench: needs Debian's dialog (apt-get install dialog)\n");
    return 1;
  }
  std::vector<double> shell_ms, alone_ms, kpdos_ms, dialog_ms, steps_ms;
  const fs::path prog_dir = machine / "drive_c" / "KIVOPANE";
  for (int i = 0; i < runs; ++i) {
    steps_ms.push_back(time_startup_steps(machine / "drive_c"));
    shell_ms.push_back(time_kivopane(kpdos, machine, prog_dir));
    alone_ms.push_back(time_kivopane_alone(bin / "kivopane", machine, prog_dir));
    kpdos_ms.push_back(time_kpdos_alone(kpdos, machine));
    dialog_ms.push_back(time_dialog());
  }
  fs::remove_all(machine);

  // The real boot and turns, on a terminal that answers the cursor query and on one that
  // never does, each paired with dialog's first frame in the same run.
  const fs::path real = machine.string() + "_real";
  fs::remove_all(real);
  install_real_machine(real, bin);
  RealFigures answering, silent;
  std::vector<double> dialog_real_ms;
  const int turns = 3;
  std::vector<double> restart_ratio;
  for (int i = 0; i < runs; ++i) {
    const std::size_t before = answering.turn_ms.size();
    time_real(kpdos, real, true, turns, answering);
    time_real(kpdos, real, false, turns, silent);
    dialog_real_ms.push_back(time_dialog());
    const std::vector<double> run_turns(answering.turn_ms.begin() + static_cast<long>(before),
                                        answering.turn_ms.end());
    if (!run_turns.empty()) restart_ratio.push_back(median(run_turns) / dialog_real_ms.back());
  }
  fs::remove_all(real);

  // The whole turn: Enter on an item running the host's `true` to the menu back, paired
  // run by run with the shell loop around dialog.
  const fs::path with_true = machine.string() + "_true";
  fs::remove_all(with_true);
  install_real_machine(with_true, bin);
  fs::copy_file("/bin/true", with_true / "drive_c" / "TRUE.COM");
  put(with_true / "drive_c" / "KIVOPANE" / "KP.CFG", bench_group("TRUE.COM"));
  std::vector<double> enter_ms, loop_ms, enter_ratio;
  TurnSegments segments;
  for (int i = 0; i < runs; ++i) {
    reset_program_dir(with_true / "drive_c" / "KIVOPANE");
    const auto ours = time_enter_turns(spawn({kpdos.string(), "--machine", with_true.string()}),
                                       kMenuSentinel, turns, &segments);
    const auto peer = time_enter_turns(spawn(dialog_loop_argv()), "Item 15", turns);
    enter_ms.insert(enter_ms.end(), ours.begin(), ours.end());
    loop_ms.insert(loop_ms.end(), peer.begin(), peer.end());
    if (!ours.empty() && !peer.empty()) enter_ratio.push_back(median(ours) / median(peer));
  }
  fs::remove_all(with_true);

  const double shell = median(shell_ms);
  const double alone = median(alone_ms);
  const double dialog = median(dialog_ms);
  std::printf("startup_bench: %d runs each, medians on a 25x80 pseudo-terminal\n", runs);
  std::printf("  kivopane under kpdos, start to the first frame of the menu:  %8.2f ms\n", shell);
  std::printf("    of which kpdos running an empty batch file:                 %8.2f ms\n",
              median(kpdos_ms));
  std::printf("    of which the start-up steps themselves (in process):       %8.2f ms\n",
              median(steps_ms));
  std::printf("  kivopane alone (one turn of the loop), to the first frame:   %8.2f ms\n", alone);
  std::printf("  dialog --menu, 15 items, start to first frame:                %8.2f ms\n", dialog);
  if (shell > 0 && dialog > 0)
    std::printf(
        "  ratio kivopane under kpdos / dialog: %.2f; kivopane alone / dialog: %.2f"
        " (goal 0.5 or better)\n",
        shell / dialog, alone / dialog);
  const double dialog_real = median(dialog_real_ms);
  std::printf(
      "  the real boot (AUTOEXEC, KP, KPO, KIVOPANE) to the finished menu, and one turn\n"
      "  of the batch loop (a foreign program's last output to the finished menu):\n");
  for (const auto& [name, fig] : {std::pair<const char*, const RealFigures*>{"answers", &answering},
                                  {"never answers", &silent}}) {
    const double boot = median(fig->boot_ms);
    const double turn = median(fig->turn_ms);
    std::printf(
        "    terminal that %-13s boot %8.2f ms (%5.2fx dialog), turn %8.2f ms (%4.2fx"
        " dialog; %zu turns)\n",
        name, boot, boot / dialog_real, turn, turn / dialog_real, fig->turn_ms.size());
  }
  std::printf(
      "    dialog --menu first frame, same runs:             %8.2f ms"
      " (goals: boot <= 3x, turn <= 0.5x)\n",
      dialog_real);
  const auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? std::string("none")
                     : std::to_string(v.front()).substr(0, 4) + " / " +
                           std::to_string(median(v)).substr(0, 4) + " / " +
                           std::to_string(v.back()).substr(0, 4);
  };
  std::printf(
      "    the turn (answering) / dialog's first frame, run by run (min / median / max):"
      " %s (goal 0.5 or better in every run)\n",
      spread(restart_ratio).c_str());
  std::printf(
      "  the whole turn, Enter on an item running the host's true to the finished menu:\n"
      "    kivopane under kpdos:                              %8.2f ms (%zu turns)\n"
      "    shell loop around dialog --menu, same key:         %8.2f ms (%zu turns)\n"
      "    ratio run by run (min / median / max): %s (goal 0.8 or better)\n",
      median(enter_ms), enter_ms.size(), median(loop_ms), loop_ms.size(),
      spread(enter_ratio).c_str());
  std::printf(
      "    ours from Enter (medians): the shell's screen handed over %.2f ms, the parent\n"
      "    interpreter's reset after the program %.2f ms, the next shell's mouse on %.2f ms,\n"
      "    the finished menu %.2f ms (%zu turns)\n",
      median(segments.handed_ms), median(segments.parent_ms), median(segments.shell_ms),
      median(segments.frame_ms), segments.frame_ms.size());
  return 0;
}
