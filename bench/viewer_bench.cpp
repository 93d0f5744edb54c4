// Text viewer figures:
//  - opening a 10000-line, 1 MB text file until its first page is drawn: KPVIEW started
//    through `kpdos /C` on a pseudo-terminal of 80x25, side by side in the same run with
//    `less -S` (long lines cut, as the viewer shows them) opening the same file to its
//    first screen on an equal pseudo-terminal (both
//    timed from the start of the program to the last byte of the first frame), and the
//    peak memory of each (the process's resident high-water mark at its first frame, of
//    the program image the process ends up in, and how much of what is resident then is
//    file pages, the program image and libraries, and how much private memory); each run
//    of KPVIEW is paired with a run of less, and the times, the peaks and their ratios
//    pair by pair are given as minimum, median and maximum; also the same KPVIEW start on
//    a one-line file (what is the machine and the process start) and the viewer's own
//    loading (the pass over the file that finds its lines, and for comparison reading
//    every line whole) and first drawing in this process;
//  - bytes sent to the terminal per line scrolled (Down held, 16 colours), with the key
//    bar and with the mouse's bars; and on a pseudo-terminal a line at a time, side by
//    side with less -S;
//  - the memory that opening a 1 GB file of one line takes (a sparse file of NUL bytes:
//    the growth of this process's peak resident size) and the time it takes;
//  - the CPU an idle viewer with the mouse on uses over some seconds (it blocks in the
//    keyboard wait: a button going down ends that wait).
//
// Usage: viewer_bench [runs] [idle seconds] (defaults 15 and 5); `viewer_bench --prepare
// DIR` only makes the machine in DIR and prints the command line of a KPVIEW start, for
// tracing one by hand. kpdos and kpview are
// taken from the build's bin/ folder; less from the host PATH.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "dist/program_dir.h"
#include "kpdos/machine.h"
#include "platform/core/key_code.h"
#include "platform/core/machine_names.h"
#include "platform/core/process.h"
#include "platform/pc.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/input_source.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/recording_terminal.h"
#include "ui/screen_env.h"
#include "viewer/text_lines.h"
#include "viewer/text_viewer.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// "min .. median .. max" of the figures.
std::string spread(std::vector<double> v, const char* format = "%8.2f") {
  if (v.empty()) return "(none)";
  std::sort(v.begin(), v.end());
  std::string out;
  char buf[64];
  for (const double x : {v.front(), v[v.size() / 2], v.back()}) {
    std::snprintf(buf, sizeof buf, format, x);
    out += (out.empty() ? "" : "  ") + std::string(buf);
  }
  return out;
}

// A running process's memory in KB: its resident high-water mark (VmHWM) and what is
// resident now in file pages (RssFile: the program image, libraries, mapped files) and
// private memory (RssAnon); -1 when unknown.
struct Memory {
  double peak = -1;
  double file = -1;
  double anon = -1;
};

Memory memory_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  Memory m;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) m.peak = std::atof(line.c_str() + 6);
    if (line.rfind("RssFile:", 0) == 0) m.file = std::atof(line.c_str() + 8);
    if (line.rfind("RssAnon:", 0) == 0) m.anon = std::atof(line.c_str() + 8);
  }
  return m;
}

// 10000 lines of 100 bytes each (CR LF included): 1,000,000 bytes. Line n starts with
// "Lnnnnn", so the first page's last line is a sentinel in the terminal's output.
std::string big_text() {
  std::string text;
  text.reserve(1'000'000);
  const std::string words =
      "the quick brown fox jumps over the lazy dog while the menu waits for its next key ";
  for (int n = 1; n <= 10000; ++n) {
    char head[16];
    std::snprintf(head, sizeof head, "L%05d ", n);
    std::string line = head;
    const std::size_t from = static_cast<std::size_t>(n * 7) % words.size();
    while (line.size() < 98) line += words[(from + line.size()) % words.size()];
    text += line + "\r\n";
  }
  return text;
}

using kp::bench::PtyChild;

// Set for a program started as the machine's interpreter starts it: the machine and a
// boot token of the running machine.
std::string g_machine;
std::string g_token;

PtyChild spawn(const std::vector<std::string>& argv, const fs::path& cwd = {},
               bool in_machine = false) {
  kp::bench::EnvChanges env{
      {"KPDOS_MACHINE", std::nullopt}, {"LESS", std::nullopt}, {"LESSOPEN", std::nullopt}};
  if (in_machine) {
    env.emplace_back("KPDOS_MACHINE", g_machine);
    env.emplace_back(kp::kBootTokenVariable, g_token);
  }
  return kp::bench::spawn_on_pty(argv, cwd, env);
}

// Reads what came, answering cursor-position queries as a terminal does.
bool drain(int master, std::string& seen) {
  char buf[65536];
  const ssize_t n = read(master, buf, sizeof buf);
  if (n <= 0) return false;
  const std::string_view data(buf, static_cast<std::size_t>(n));
  seen.append(data);
  if (data.find("\x1b[6n") != std::string_view::npos) {
    const ssize_t ignored = write(master, "\x1b[1;1R", 6);
    (void)ignored;
  }
  return true;
}

void finish(PtyChild& child) {
  kill(-child.pid, SIGTERM);
  kill(child.pid, SIGTERM);
  std::string ignored;
  pollfd p{child.master, POLLIN, 0};
  while (poll(&p, 1, 500) > 0 && drain(child.master, ignored)) {
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.master);
}

// From the start to the last byte of the first frame: the sentinel has shown and the
// output stays quiet for 30 ms. -1 when it never showed.
constexpr int kQuietMs = 30;
// `memory`: set to the process's memory at the first frame.
double time_first_frame(PtyChild child, Clock::time_point t0, std::string_view sentinel,
                        bool keep = false, PtyChild* kept = nullptr, std::string* output = nullptr,
                        Memory* memory = nullptr) {
  std::string local;
  std::string& seen = output != nullptr ? *output : local;
  Clock::time_point last = t0;
  bool shown = false;
  const auto deadline = t0 + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    pollfd p{child.master, POLLIN, 0};
    if (poll(&p, 1, shown ? kQuietMs : 200) <= 0) {
      if (shown) break;
      continue;
    }
    if (!drain(child.master, seen)) break;
    last = Clock::now();
    shown = shown || seen.find(sentinel) != std::string::npos;
  }
  if (memory != nullptr) *memory = shown ? memory_of(child.pid) : Memory{};
  if (keep && kept != nullptr) {
    *kept = child;
  } else {
    finish(child);
  }
  return shown ? ms_since(t0, last) : -1;
}

std::vector<std::string> kpview_argv(const fs::path& bin, const fs::path& machine,
                                     const std::string& file) {
  return {(bin / "kpdos").string(), "--machine", machine.string(), "/C", "A:\\KPVIEW " + file};
}

// Opening the file for the viewer alone (the pass that finds its lines).
double time_open(const fs::path& drive_c) {
  auto pc = kp::Pc::headless(drive_c);
  const auto t0 = Clock::now();
  const std::unique_ptr<kp::LineSource> lines = kp::open_text_lines(pc->dos(), "C:\\BIG.TXT");
  const double ms = ms_since(t0, Clock::now());
  return lines->size() == 10000 ? ms : -1;
}

// Reading every line of the file whole, for comparison.
double time_read(const fs::path& drive_c) {
  auto pc = kp::Pc::headless(drive_c);
  const auto t0 = Clock::now();
  const kp::TextLines lines = kp::read_text_lines(pc->dos(), "C:\\BIG.TXT");
  const double ms = ms_since(t0, Clock::now());
  return lines.size() == 10000 ? ms : -1;
}

// The viewer in this process on the machine's drive C:, from reading the file to the
// first frame on a recording terminal.
double time_in_process(const fs::path& drive_c) {
  auto pc = kp::Pc::headless(drive_c);
  kp::Devices devices = pc->devices();
  int key_bar = 1;
  std::array<int, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = i;
  kp::ScreenEnv env{devices, kp::Palette(colours, 1), "C:\\KIVOPANE", false, key_bar, 1};
  Clock::time_point drawn;
  // The first wait for a key comes after the first frame has been presented.
  pc->keyboard().on_hotkey(31, [&] { drawn = Clock::now(); });
  pc->keyboard().enable_hotkey(31);
  pc->script().push_key(kp::kKeyF12);
  pc->script().push_key("\x1b");
  const auto t0 = Clock::now();
  kp::view_text_file(env, "C:\\BIG.TXT", "BIG.TXT");
  return ms_since(t0, drawn);
}

// Bytes to the terminal per line scrolled: `lines` Down keys against none.
double bytes_per_line(const fs::path& drive_c, bool mouse, int lines) {
  auto sent = [&](int downs) {
    auto pc = kp::Pc::headless(drive_c);
    kp::Devices devices = pc->devices();
    int key_bar = 1;
    std::array<int, 16> colours{};
    for (int i = 0; i < 16; ++i) colours[static_cast<std::size_t>(i)] = i;
    kp::ScreenEnv env{devices, kp::Palette(colours, 1), "C:\\KIVOPANE", mouse, key_bar, 1};
    if (mouse) pc->mouse().reset();
    std::size_t at_first_frame = 0;
    pc->keyboard().on_hotkey(31, [&] { at_first_frame = pc->terminal().total_bytes(); });
    pc->keyboard().enable_hotkey(31);
    std::size_t at_last = 0;
    pc->keyboard().on_hotkey(30, [&] { at_last = pc->terminal().total_bytes(); });
    pc->keyboard().enable_hotkey(30);
    pc->script().push_key(kp::kKeyF12);
    for (int i = 0; i < downs; ++i) pc->script().push_key(kp::kKeyDown);
    pc->script().push_key(kp::kKeyF11);
    pc->script().push_key("\x1b");
    kp::view_text_file(env, "C:\\BIG.TXT", "BIG.TXT");
    return static_cast<double>(at_last - at_first_frame);
  };
  return (sent(lines) - sent(0)) / lines;
}

// Bytes a program on a pseudo-terminal sends per line scrolled: after its first page (the
// line `first` at its bottom), `lines` presses of `key`, each followed by what comes until
// the output stays quiet for 30 ms. -1 when the first page or a step never came.
double pty_bytes_per_line(PtyChild child, int first, const std::string& key, int lines) {
  char head[16];
  std::snprintf(head, sizeof head, "L%05d", first);
  std::string seen;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (seen.find(head) == std::string::npos && Clock::now() < deadline) {
    pollfd p{child.master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && !drain(child.master, seen)) break;
  }
  bool ok = seen.find(head) != std::string::npos;
  // The rest of the first page, then each step until it is quiet.
  const auto quiet = [&](std::string& out, int first_wait_ms) {
    pollfd p{child.master, POLLIN, 0};
    if (poll(&p, 1, first_wait_ms) <= 0) return false;
    while (drain(child.master, out) && poll(&p, 1, kQuietMs) > 0) {
    }
    return true;
  };
  quiet(seen, kQuietMs);
  std::size_t bytes = 0;
  for (int n = 1; ok && n <= lines; ++n) {
    const ssize_t w = write(child.master, key.data(), key.size());
    (void)w;
    std::string step;
    ok = quiet(step, 2000);
    bytes += step.size();
  }
  finish(child);
  return ok ? static_cast<double>(bytes) / lines : -1;
}

// A sparse file of `bytes` NUL bytes.
bool truncate_to(const fs::path& file, long long bytes) {
  kp::bench::spit(file, "");
  return ::truncate(file.c_str(), bytes) == 0;
}

// CPU (user + system) of a process so far, from /proc.
double cpu_ms_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return -1;
  std::istringstream rest(text.substr(close_paren + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 15; ++i) {
    rest >> field;
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const bool prepare_only = argc > 2 && std::string(argv[1]) == "--prepare";
  const int runs = argc > 1 && !prepare_only ? std::max(1, std::atoi(argv[1])) : 15;
  const int idle_s = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const fs::path bin = kp::bench::build_bin();
  if (!fs::exists(bin / "kpdos") || !fs::exists(bin / "kpview")) {
    std::fprintf(stderr, "viewer_bench: kpdos and kpview are not built in %s\n", bin.c_str());
    return 1;
  }
  const fs::path tmp =
      prepare_only ? fs::absolute(argv[2])
                   : fs::temp_directory_path() / ("kp_viewer_bench_" + std::to_string(getpid()));
  fs::remove_all(tmp);
  const fs::path machine = tmp / "machine";
  kp::prepare_machine(machine, bin, kp::write_ready_program_dir);
  const fs::path drive_c = machine / "drive_c";
  {
    // First, before anything else has grown the process: a 1 GB line.
    const fs::path huge = drive_c / "HUGE.TXT";
    if (truncate_to(huge, 1LL << 30)) {
      rusage before{};
      getrusage(RUSAGE_SELF, &before);
      auto pc = kp::Pc::headless(drive_c);
      const auto t0 = Clock::now();
      const std::unique_ptr<kp::LineSource> lines = kp::open_text_lines(pc->dos(), "C:\\HUGE.TXT");
      const double ms = ms_since(t0, Clock::now());
      rusage after{};
      getrusage(RUSAGE_SELF, &after);
      std::printf(
          "1 GB one-line file: %zu line of %zu characters shown, opened in %.0f ms, peak "
          "memory +%ld KB\n",
          lines->size(), lines->size() == 0 ? 0 : lines->line(0).size(), ms,
          after.ru_maxrss - before.ru_maxrss);
      fs::remove(huge);
    }
  }
  const std::string text = big_text();
  kp::bench::spit(drive_c / "BIG.TXT", text);
  kp::bench::spit(drive_c / "ONE.TXT", "L00001 one line\r\n");
  kp::bench::spit(tmp / "BIG.TXT", text);
  const bool have_less = kp::bench::run({"less", "--version"}) == 0;
  // KPVIEW as the interpreter starts it when it is typed at the machine's prompt: the
  // program itself with the machine's variables, a boot token of a running machine.
  g_machine = machine.string();
  g_token = "0123456789abcdef0123456789abcdef";
  kp::bench::spit(kp::MachinePaths{machine}.boot_tokens() / g_token, "");
  if (prepare_only) {
    std::printf("KPDOS_MACHINE=%s %s=%s %s C:\\BIG.TXT\n", g_machine.c_str(),
                kp::kBootTokenVariable, g_token.c_str(), (bin / "kpview").c_str());
    return 0;
  }
  const auto kpview_alone = [&](const std::string& file) {
    return std::vector<std::string>{(bin / "kpview").string(), file};
  };

  std::printf("file: %d lines, %zu bytes; %d runs each, medians\n", 10000, text.size(), runs);
  std::vector<double> viewer_ms, one_ms, less_ms, inproc_ms, alone_ms, alone_one_ms, read_ms;
  std::vector<double> alone_kb, viewer_kb, less_kb, open_ms;
  // What is resident at the first frame: file pages and private memory.
  std::vector<double> alone_file_kb, alone_anon_kb, less_file_kb, less_anon_kb;
  Memory kb;
  for (int i = 0; i < runs; ++i) {
    fs::remove(machine / "video.mem");
    auto t1 = Clock::now();
    alone_ms.push_back(time_first_frame(spawn(kpview_alone("C:\\BIG.TXT"), drive_c, true), t1,
                                        "L00023", false, nullptr, nullptr, &kb));
    alone_kb.push_back(kb.peak);
    alone_file_kb.push_back(kb.file);
    alone_anon_kb.push_back(kb.anon);
    fs::remove(machine / "video.mem");
    t1 = Clock::now();
    alone_one_ms.push_back(
        time_first_frame(spawn(kpview_alone("C:\\ONE.TXT"), drive_c, true), t1, "L00001"));
    read_ms.push_back(time_read(drive_c));
    open_ms.push_back(time_open(drive_c));
    fs::remove(machine / "video.mem");
    auto t0 = Clock::now();
    viewer_ms.push_back(time_first_frame(spawn(kpview_argv(bin, machine, "C:\\BIG.TXT")), t0,
                                         "L00023", false, nullptr, nullptr, &kb));
    viewer_kb.push_back(kb.peak);
    fs::remove(machine / "video.mem");
    t0 = Clock::now();
    one_ms.push_back(
        time_first_frame(spawn(kpview_argv(bin, machine, "C:\\ONE.TXT")), t0, "L00001"));
    if (have_less) {
      t0 = Clock::now();
      less_ms.push_back(time_first_frame(spawn({"less", "-S", "BIG.TXT"}, tmp), t0, "L00024", false,
                                         nullptr, nullptr, &kb));
      less_kb.push_back(kb.peak);
      less_file_kb.push_back(kb.file);
      less_anon_kb.push_back(kb.anon);
    }
    inproc_ms.push_back(time_in_process(drive_c));
  }
  // Each KPVIEW run against the less run of the same round.
  const auto ratios = [&](const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> out;
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
      if (ours[i] > 0 && theirs[i] > 0) out.push_back(ours[i] / theirs[i]);
    return out;
  };
  std::printf("                                                        min    median       max\n");
  std::printf("open to first page, KPVIEW as the prompt starts it  %s ms\n",
              spread(alone_ms).c_str());
  std::printf("open to first page, KPVIEW through kpdos /C         %s ms\n",
              spread(viewer_ms).c_str());
  std::printf("open to first page, less -S                         %s ms%s\n",
              spread(less_ms).c_str(), have_less ? "" : " (less not found)");
  std::printf("  ratio KPVIEW at the prompt / less, pair by pair   %s x\n",
              spread(ratios(alone_ms, less_ms)).c_str());
  std::printf("  ratio KPVIEW through kpdos /C / less              %s x\n",
              spread(ratios(viewer_ms, less_ms)).c_str());
  std::printf("peak memory, KPVIEW as the prompt starts it         %s KB\n",
              spread(alone_kb, "%8.0f").c_str());
  std::printf("peak memory, KPVIEW through kpdos /C (its image)    %s KB\n",
              spread(viewer_kb, "%8.0f").c_str());
  std::printf("peak memory, less -S                                %s KB\n",
              spread(less_kb, "%8.0f").c_str());
  std::printf("  ratio KPVIEW at the prompt / less, pair by pair   %s x\n",
              spread(ratios(alone_kb, less_kb)).c_str());
  std::printf("  ratio KPVIEW through kpdos /C / less              %s x\n",
              spread(ratios(viewer_kb, less_kb)).c_str());
  std::printf("  KPVIEW at the prompt: file pages resident        %s KB\n",
              spread(alone_file_kb, "%8.0f").c_str());
  std::printf("  KPVIEW at the prompt: private memory resident    %s KB\n",
              spread(alone_anon_kb, "%8.0f").c_str());
  std::printf("  less -S: file pages resident                     %s KB\n",
              spread(less_file_kb, "%8.0f").c_str());
  std::printf("  less -S: private memory resident                 %s KB\n",
              spread(less_anon_kb, "%8.0f").c_str());
  std::printf("KPVIEW as the prompt starts it, a one-line file     %8.2f ms\n",
              median(alone_one_ms));
  std::printf("KPVIEW through kpdos /C (a new interpreter first)   %8.2f ms\n", median(viewer_ms));
  std::printf("KPVIEW through kpdos /C, a one-line file            %8.2f ms\n", median(one_ms));
  std::printf("in process: find the 1 MB file's lines (the viewer)  %7.2f ms\n", median(open_ms));
  std::printf("in process: read the 1 MB file's lines whole        %8.2f ms\n", median(read_ms));
  std::printf("in process: open + first frame                      %8.2f ms\n", median(inproc_ms));

  const int lines = 200;
  std::printf("bytes per line scrolled (16 colours), key bar   %8.1f\n",
              bytes_per_line(drive_c, false, lines));
  std::printf("bytes per line scrolled (16 colours), mouse bars %7.1f\n",
              bytes_per_line(drive_c, true, lines));
  // The same on a pseudo-terminal (xterm-256color, its description's abilities), side by
  // side with less -S, both stepped a line at a time.
  {
    const int pty_lines = 100;
    fs::remove(machine / "video.mem");
    const double viewer_pty = pty_bytes_per_line(spawn(kpview_alone("C:\\BIG.TXT"), drive_c, true),
                                                 23, "\x1b[B", pty_lines);
    std::printf("bytes per line scrolled on a pty, KPVIEW            %8.1f\n", viewer_pty);
    if (have_less) {
      const double less_pty =
          pty_bytes_per_line(spawn({"less", "-S", "BIG.TXT"}, tmp), 24, "j", pty_lines);
      std::printf("bytes per line scrolled on a pty, less -S           %8.1f\n", less_pty);
      if (less_pty > 0)
        std::printf("  ratio KPVIEW / less                                %8.2f x\n",
                    viewer_pty / less_pty);
    }
  }

  // Idle with the mouse on: the shell's setup.dat says a mouse is there.
  {
    const fs::path setup = drive_c / "KIVOPANE" / "SETUP.DAT";
    std::string bytes = kp::encode_setup_dat([&] {
      kp::SetupDat s = kp::ready_setup_dat();
      s.mouse = 1;
      return s;
    }());
    kp::bench::spit(setup, bytes);
    fs::remove(machine / "video.mem");
    PtyChild child;
    std::string frame;
    const auto t0 = Clock::now();
    const double first = time_first_frame(spawn(kpview_argv(bin, machine, "C:\\BIG.TXT")), t0,
                                          "L00023", true, &child, &frame);
    std::printf("idle viewer: mouse reporting %s\n",
                frame.find(kp::Mouse::kReportingOn) != std::string::npos ? "on" : "NOT on");
    if (first < 0) {
      std::printf("idle: the viewer did not start\n");
    } else {
      const double cpu0 = cpu_ms_of(child.pid);
      const auto w0 = Clock::now();
      std::string seen;
      const auto until = w0 + std::chrono::seconds(idle_s);
      while (Clock::now() < until) {
        pollfd p{child.master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) drain(child.master, seen);
      }
      const double cpu = cpu_ms_of(child.pid) - cpu0;
      const double wall = ms_since(w0, Clock::now());
      std::printf(
          "idle viewer, mouse on: cpu %.1f ms in %.0f ms wall (%.3f%% of a core), %zu "
          "bytes sent\n",
          cpu, wall, 100.0 * cpu / wall, seen.size());
      finish(child);
    }
  }
  fs::remove_all(tmp);
  return 0;
}
