// kpdos: the virtual PC. Boots the DOS world on the terminal, and is also the command
// interpreter (COMMAND.COM) run with a batch file, with /C command, or as a prompt.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "programs/programs.h"

#include "dist/program_dir.h"
#include "kpdos/machine.h"
#include "kpdos/machine_process.h"
#include "kpdos/screenshot.h"
#include "platform/core/cp437.h"
#include "platform/core/process.h"
#include "platform/terminal/terminal_session.h"

namespace {

constexpr const char* kUsage =
    "Usage: kpdos [--machine DIR] [/C COMMAND LINE... | BATCHFILE [ARGUMENTS...]]\n"
    "       kpdos --screenshot FILE.png [--machine DIR]\n";

constexpr const char* kHelp =
    "Boots the Kivo Pane virtual PC on this terminal, or runs commands in it.\n"
    "\n"
    "  --machine DIR   the machine in DIR (created on first use); default $KPDOS_MACHINE,\n"
    "                  else $XDG_DATA_HOME/kivopane, else ~/.local/share/kivopane\n"
    "  /C COMMAND      run one DOS command line in the machine without booting, then end\n"
    "                  (the exit status is the ERRORLEVEL)\n"
    "  BATCHFILE       run a batch file of the machine (a DOS path, e.g. C:\\TEST.BAT)\n"
    "  --screenshot FILE.png\n"
    "                  write a picture of what the running machine shows now (its text\n"
    "                  screen or graphics) and end; the machine is not disturbed\n"
    "  -h, --help      show this help and end\n"
    "  -V, --version   show the version and end\n"
    "\n"
    "Without a command, kpdos boots the machine from C:\\AUTOEXEC.BAT; EXIT at the prompt\n"
    "ends it. Started by a program of a running machine, it is that machine's COMMAND.COM\n"
    "prompt instead. Ctrl+\\ (or Ctrl+Alt+Del where the terminal passes it on) resets the\n"
    "machine: every program ends and it boots again.\n"
    "\n"
    "A command or batch file run from a Linux shell (outside a running machine) or with\n"
    "standard output not a terminal writes its output to standard output as UTF-8 and\n"
    "DOS's messages to standard error; it exits with the ERRORLEVEL, or 1 when that is 0\n"
    "and the last command failed (Bad command or file name, File not found ...).\n"
    "Beside a booted machine it is a session of its own: it starts from the boot's\n"
    "current directories and environment and never touches the machine's screen.\n";

struct Options {
  std::optional<std::string> machine;
  std::optional<std::string> command;  // /C
  std::optional<std::string> batch;
  std::optional<std::string> screenshot;
  std::vector<std::string> batch_args;
  bool help = false;
  bool version = false;
};

// Parses the command line; a message (and false) for a bad one.
bool parse_options(int argc, char** argv, Options& opts, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-h" || arg == "--help") {
      opts.help = true;
    } else if (arg == "-V" || arg == "--version") {
      opts.version = true;
    } else if (arg == "--machine") {
      if (i + 1 >= argc) {
        error = "--machine needs a directory";
        return false;
      }
      opts.machine = argv[++i];
    } else if (arg == "--screenshot") {
      if (i + 1 >= argc) {
        error = "--screenshot needs a file name";
        return false;
      }
      opts.screenshot = argv[++i];
    } else if (arg.starts_with("--machine=")) {
      opts.machine = std::string(arg.substr(10));
      if (opts.machine->empty()) {
        error = "--machine needs a directory";
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + std::string(arg);
      return false;
    } else {
      break;
    }
  }
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() >= 2 && arg[0] == '/') {
      const char sw = static_cast<char>(arg[1] & ~0x20);
      if (sw == 'C') {
        // "/C DIR /W" and "/CDIR /W" as DOS takes them; the words are joined again.
        std::string line(arg.substr(2));
        for (++i; i < argc; ++i) {
          if (!line.empty()) line += ' ';
          line += argv[i];
        }
        opts.command = line;
        return true;
      }
      // The permanent-shell and environment-size switches of COMMAND.COM change nothing.
      if ((sw == 'P' && arg.size() == 2) || (sw == 'E' && arg.size() > 2 && arg[2] == ':'))
        continue;
      error = "unknown switch " + std::string(arg);
      return false;
    }
    opts.batch = std::string(arg);
    for (++i; i < argc; ++i) opts.batch_args.emplace_back(argv[i]);
    return true;
  }
  return true;
}

// The machine a command runs in: an existing one is opened as it is (nothing read but
// what the command needs); a missing one is created whole, as a boot creates it, so
// booting it later shows the same first run.
kp::MachinePaths command_machine(const std::filesystem::path& dir) {
  try {
    return kp::existing_machine(dir);
  } catch (const kp::MachineError&) {
    return kp::prepare_machine(dir, kp::program_dir(), {}, kp::write_distribution);
  }
}

// The distribution back on A: when it is gone. A floppy that cannot be written is left
// as it is without a word: the message would land on the PC's screen after every command,
// and the next start of kpdos reports it.
void restore_floppy(const std::filesystem::path& floppy) {
  try {
    kp::restore_distribution(floppy, kp::program_dir(), kp::write_distribution);
  } catch (const kp::MachineError&) {
  }
}

// A machine named with --machine is made in an existing folder only: a mistyped path
// never becomes a tree of new folders.
void check_machine_parent(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::absolute(dir, ec).parent_path();
  if (!std::filesystem::is_directory(parent, ec))
    throw kp::MachineError("cannot make the machine " + dir.string() + ": the folder " +
                           parent.string() + " does not exist");
}

// Whether `text` is well-formed UTF-8 (lead bytes with the right number of
// continuation bytes; overlong forms are not looked for).
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c >= 0xF0 && c <= 0xF4)
      extra = 3;
    else if (c >= 0xE0)
      extra = c <= 0xEF ? 2 : 9;
    else if (c >= 0xC2)
      extra = 1;
    else if (c >= 0x80)
      return false;
    if (extra == 9) return false;  // 0xF5-0xFF never start a character
    for (std::size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) return false;
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// A command line typed at a Linux shell is UTF-8; the DOS world reads code page 437 (the
// output goes back the other way). Bytes that are not UTF-8 (a program of the machine
// passing code page 437 already) stay as they are.
std::string dos_text_of(std::string text) {
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain || !valid_utf8(text)) return text;
  return kp::utf8_to_cp437(text);
}

}  // namespace

int kp::programs::kpdos(int argc, char** argv) {
  Options opts;
  std::string error;
  if (!parse_options(argc, argv, opts, error)) {
    std::fprintf(stderr, "kpdos: %s\n%sTry 'kpdos --help' for more.\n", error.c_str(), kUsage);
    return 2;
  }
  if (opts.help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (opts.version) {
    std::puts("kpdos (Kivo Pane) 6.0");
    return 0;
  }

  try {
    const std::filesystem::path dir =
        opts.machine ? std::filesystem::path(*opts.machine) : kp::default_machine_dir();
    if (opts.screenshot) {
      if (opts.command || opts.batch) {
        std::fprintf(stderr, "kpdos: --screenshot takes no command\n%s", kUsage);
        return 2;
      }
      try {
        const kp::ScreenshotResult shot = kp::take_screenshot(dir, *opts.screenshot);
        std::printf("kpdos: %s: %dx%d, %s\n", opts.screenshot->c_str(), shot.width, shot.height,
                    shot.mode == 0 ? "the text screen" : "the graphics screen");
        return 0;
      } catch (const kp::ScreenshotError& e) {
        std::fprintf(stderr, "kpdos: %s\n", e.what());
        return 1;
      }
    }
    if (opts.machine) check_machine_parent(dir);
    if (opts.command || opts.batch) {
      const kp::MachinePaths machine = command_machine(dir);
      const bool inside = kp::inside_running_machine(machine);
      if (!inside) {
        if (opts.command) opts.command = dos_text_of(*opts.command);
        for (std::string& arg : opts.batch_args) arg = dos_text_of(arg);
      }
      kp::setup_machine_process(machine);
      kp::MachineProcess process(machine, kp::MachineProcess::Role::Command, inside);
      // A program of this same program file that the command line hands over to (one
      // started in this process's place) runs in this process: the machine's objects go
      // first, as the exec would drop them, and no new image starts up.
      kp::set_in_place_starter([&process](kp::InPlaceStart start) {
        process.let_go_for_program();
        kp::run_in_place(std::move(start), kp::programs::run_named);
      });
      const int status = opts.command ? process.run_command(*opts.command)
                                      : process.run_batch(*opts.batch, opts.batch_args);
      // A program of the machine may have emptied the floppy (the backup's Wipe or
      // Format of A:): the distribution goes back beside what it left there, so A: then
      // INSTALL works again at once.
      if (inside) restore_floppy(process.floppy_folder());
      return status;
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / kp::kSettingsFile, ec)) {
      const kp::MachinePaths machine = kp::existing_machine(dir);
      if (kp::inside_running_machine(machine)) {
        // COMMAND.COM started by a program of the machine (the DOS shell): a prompt.
        kp::setup_machine_process(machine);
        kp::MachineProcess process(machine, kp::MachineProcess::Role::Command, true);
        return process.interactive();
      }
    }
    const kp::MachinePaths machine =
        kp::prepare_machine(dir, kp::program_dir(), {}, kp::write_distribution);
    kp::setup_machine_process(machine);
    kp::MachineProcess process(machine, kp::MachineProcess::Role::Root);
    // A reset reads machine.ini again, so the floppy's folder is looked up afresh.
    return process.boot([&] {
      try {
        restore_floppy(kp::MachineSettings::load(machine.dir).drive_root('A'));
      } catch (const std::runtime_error&) {
        // A machine.ini that cannot be read is reported by the boot that follows.
      }
    });
  } catch (const kp::MachineError& e) {
    std::fprintf(stderr, "kpdos: %s\n", e.what());
  } catch (const kp::TerminalError& e) {
    std::fprintf(stderr, "kpdos: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kpdos: %s\n", e.what());
  }
  return 1;
}
