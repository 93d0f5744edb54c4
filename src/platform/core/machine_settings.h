// The settings of one virtual PC, kept in <machine dir>/machine.ini, a small INI text the
// user may edit: the drive map, volume labels, the printer destination, the port
// addresses of the BIOS data area, the memory figures the memory managers report, the
// processor class, whether host programs may be started by name, the bytes free for a
// program's own data, the host programs behind the calculator and the organizer, and the
// colours sent to the terminal. A line that
// cannot be understood is ignored (and reported in `problems`) and the default kept; keys this
// version does not know are kept and written back by save, so a newer machine.ini survives an older
// program.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/machine_names.h"

namespace kp {

struct PrinterDestination {
  enum class Kind { File, Command, None };
  Kind kind = Kind::File;
  // Kind::File: the file the bytes are appended to (relative to the machine directory
  // unless absolute); Kind::Command: the command line whose standard input gets them.
  std::string target = "printer.txt";
  bool operator==(const PrinterDestination&) const = default;
};

// "file:printer.txt", "command:lpr -P name", "none"; false when the text is none of these.
bool parse_printer_destination(std::string_view text, PrinterDestination& out);
std::string printer_destination_text(const PrinterDestination& dest);

class MachineSettings {
 public:
  static constexpr std::string_view kFileName = kSettingsFile;
  // More than this is no settings file; the rest is not read.
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;

  // The defaults, for a machine in that directory (nothing is read or written).
  static MachineSettings defaults(const std::filesystem::path& machine_dir);
  // Reads <machine_dir>/machine.ini (its first 64 KB, the rest noted in `problems`); a
  // missing file gives the defaults. A file that exists but cannot be read, a link, or
  // anything but a regular file: std::runtime_error naming it.
  static MachineSettings load(const std::filesystem::path& machine_dir);
  // Creates the machine directory and writes machine.ini with the defaults when there is
  // none (an existing file is never overwritten), then loads it.
  static MachineSettings create_default(const std::filesystem::path& machine_dir);
  // The settings from INI text (problems noted, defaults kept for what is missing).
  static MachineSettings parse(std::string_view text, const std::filesystem::path& machine_dir);

  // Writes machine.ini whole (a new file renamed over the old one, so a failed write
  // loses nothing). Failure: std::runtime_error.
  void save() const;
  std::string to_ini() const;

  // The host folder of a drive ('A'..'Z', any case), absolute; empty when unmapped.
  std::filesystem::path drive_root(char drive) const;
  // The printer file, absolute (for PrinterDestination::Kind::File).
  std::filesystem::path printer_file() const;

  std::filesystem::path machine_dir;
  // Drive letter -> host folder as written in the file (relative to the machine dir).
  std::map<char, std::string> drives{{'A', "drive_a"}, {'C', "drive_c"}};
  // Drive letter -> volume label (upper case, at most 11 characters).
  std::map<char, std::string> volume_labels;
  PrinterDestination printer;
  // "LPT2", "LPT3", "COM1".."COM4" -> where that port's bytes go ([devices]); a port not
  // named has nothing attached.
  std::map<std::string, PrinterDestination> device_destinations;
  // Base addresses in the BIOS data area; 0 = no such port.
  std::array<std::uint16_t, 4> com_ports{0x3F8, 0x2F8, 0, 0};
  std::array<std::uint16_t, 3> lpt_ports{0x378, 0, 0};
  int conventional_kb = 640;  // interrupt 12h
  int extended_kb = 15360;    // memory above 1 MB
  bool ems_driver = true;     // an expanded memory manager (device EMMXXXX0) is loaded
  int expanded_kb = 4096;     // expanded memory it manages, in 16 KB pages x 16
  bool xms_driver = true;     // an extended memory driver answers interrupt 2Fh
  // 1 = 8086/8088/80186, 2 = 80286, 3 = 80386 and later.
  int processor_class = 3;
  // A command found nowhere in the DOS world may start the host program of that name.
  bool host_programs = true;
  // Bytes still free for a program's own data (the largest free block).
  std::int64_t free_bytes = 400000;
  // The host command lines the calculator (CALC.EXE) and organizer (ORG.EXE) start.
  std::string calculator = "bc -q";
  std::string organizer = "calcurse";
  // The colours the terminal is sent ([terminal] colours): as the terminal says it has
  // (auto), or whatever it says the 16 ANSI colours, the 256-colour set or direct colour.
  enum class Colours { Auto, Ansi16, Colour256, Direct };
  Colours terminal_colours = Colours::Auto;

  struct UnknownKey {
    std::string section;
    std::string key;
    std::string value;
  };
  std::vector<UnknownKey> unknown_keys;
  // One line per ignored line of the file read: "machine.ini line 7: ...".
  std::vector<std::string> problems;
};

}  // namespace kp
