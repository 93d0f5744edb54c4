/*
 * Turns the text of machine.ini into a MachineSettings and back. load reads the file within a size
 * limit and hands the text to parse, which starts from the defaults and overrides them line by
 * line; a line that cannot be used leaves its field alone and is noted in problems, or goes to
 * unknown_keys. to_ini writes the fields in a form parse reads back, and save puts that text in
 * place of the old file. The small helpers have to agree in both directions, so a change to how a
 * value is written needs the matching change in how it is read.
 */
#include "platform/core/machine_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "platform/core/dos_path.h"

namespace kp {

namespace fs = std::filesystem;

namespace {

// Carriage returns count as blanks, so a file with CR LF line ends parses the same. Empty or
// all-blank text gives an empty string.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// Decimal, 0x-prefixed hexadecimal, or hexadecimal with an h suffix ("3F8h").
bool parse_number(std::string_view text, std::int64_t& out) {
  int base = 10;
  // The size test leaves at least one digit after the prefix: a bare "0x" stays decimal and fails
  // below, because the conversion stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    text.remove_suffix(1);
    base = 16;
  }
  if (text.empty()) return false;
  std::int64_t v = 0;
  // from_chars takes a minus sign but no plus sign or leading blank, and reports overflow in ec.
  // Requiring ptr at the end refuses trailing text such as "640k". out is set only on success; the
  // range is the caller's to check.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  out = v;
  return true;
}

// Any letter case is taken, and out keeps its value when the word is none of these.
bool parse_bool(std::string_view text, bool& out) {
  const std::string v = dos_lower(text);
  if (v == "yes" || v == "on" || v == "true" || v == "1") {
    out = true;
    return true;
  }
  if (v == "no" || v == "off" || v == "false" || v == "0") {
    out = false;
    return true;
  }
  return false;
}

// The [terminal] colours values, in the order of MachineSettings::Colours.
constexpr std::array<std::string_view, 4> kColoursText = {"auto", "16", "256", "direct"};

// Gives a form that parse_number reads back: 1016 becomes "0x3F8". Zero, which means no port, is
// written plainly as "0".
std::string hex_port(std::uint16_t port) {
  if (port == 0) return "0";
  std::ostringstream os;
  os << "0x" << std::uppercase << std::hex << port;
  return os.str();
}

// Refuses control characters, DEL and every byte above it, so no non-ASCII label passes. An empty
// label is valid. The unsigned char in the loop matters: with a signed char, bytes from 0x80 would
// compare as negative.
bool valid_label(std::string_view label) {
  if (label.size() > 11) return false;
  for (unsigned char c : label)
    if (c < 0x20 || c >= 0x7F ||
        std::string_view("\"*+,./:;<=>?[\\]|").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

// out is written only on success, so a caller may pass a field that already holds its default.
bool parse_printer_destination(std::string_view text, PrinterDestination& out) {
  const std::string t = trim(text);
  const std::string l = dos_lower(t);
  if (l == "none") {
    out = {PrinterDestination::Kind::None, ""};
    return true;
  }
  // The prefix is matched in the lower-case copy but the target is cut from t, because host file
  // names and commands depend on case: "FILE: Out.txt" gives the file "Out.txt". The 5 is the
  // length of "file:", as the 8 below is that of "command:". A prefix with nothing after it is
  // refused.
  if (l.rfind("file:", 0) == 0 && !trim(t.substr(5)).empty()) {
    out = {PrinterDestination::Kind::File, trim(t.substr(5))};
    return true;
  }
  if (l.rfind("command:", 0) == 0 && !trim(t.substr(8)).empty()) {
    out = {PrinterDestination::Kind::Command, trim(t.substr(8))};
    return true;
  }
  return false;
}

std::string printer_destination_text(const PrinterDestination& dest) {
  switch (dest.kind) {
    case PrinterDestination::Kind::File:
      return "file:" + dest.target;
    case PrinterDestination::Kind::Command:
      return "command:" + dest.target;
    case PrinterDestination::Kind::None:
      return "none";
  }
  // Reached only if kind holds a value outside the enumeration.
  return "none";
}

// The default values themselves are the member initialisers in the class; only the directory has
// to be filled in.
MachineSettings MachineSettings::defaults(const fs::path& machine_dir) {
  MachineSettings s;
  s.machine_dir = machine_dir;
  return s;
}

// Never fails as a whole: each line stands alone, and the worst a bad one does is add an entry to
// problems. When a known key is repeated, the last valid value wins.
MachineSettings MachineSettings::parse(std::string_view text, const fs::path& machine_dir) {
  MachineSettings s = defaults(machine_dir);
  std::string section;
  bool drives_seen = false;
  int line_no = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // The last line may lack its newline.
    if (end == std::string_view::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    // Both the position and the line number move on before the first continue, so a skipped line
    // cannot stall the loop, and blank and comment lines count in the numbers reported.
    start = end + 1;
    ++line_no;
    auto problem = [&](const std::string& what) {
      s.problems.push_back(std::string(kFileName) + " line " + std::to_string(line_no) + ": " +
                           what);
    };
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        problem("bad section heading");
        continue;
      }
      // Section names are kept in lower case, and unknown_keys stores them that way, so "[Drives]"
      // and "[drives]" are one section.
      section = dos_lower(trim(std::string_view(line).substr(1, line.size() - 2)));
      continue;
    }
    // The first = divides the line, so a value may itself contain one, as in a command with
    // --option=1. A line starting with = has no key.
    const auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) {
      problem("not a key = value line");
      continue;
    }
    const std::string key = trim(std::string_view(line).substr(0, eq));
    const std::string value = trim(std::string_view(line).substr(eq + 1));
    const std::string lkey = dos_lower(key);
    std::int64_t n = 0;
    bool b = false;
    // Checks the range before the cast, so the value fits the field whatever its type, provided
    // the limits passed do. Callers with a 16-bit port field therefore pass 0xFFFF as the upper
    // limit.
    auto number_in = [&](std::int64_t lo, std::int64_t hi, auto& field) {
      if (parse_number(value, n) && n >= lo && n <= hi)
        field = static_cast<std::remove_reference_t<decltype(field)>>(n);
      else
        problem(key + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    };
    auto bool_in = [&](bool& field) {
      if (parse_bool(value, b))
        field = b;
      else
        problem(key + ": not yes or no");
    };
    // The cast is needed because isalpha is undefined for negative char values, which UTF-8 bytes
    // can be.
    const bool drive_key = key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]));
    const char letter = drive_key ? dos_upper(key)[0] : 0;

    if (section == "drives" && drive_key) {
      // Cleared once, at the first drive line: a file with only "D = /data" has no A or C, while a
      // [drives] heading without drive lines keeps both defaults.
      if (!drives_seen) s.drives.clear();  // a drive map in the file replaces the defaults
      drives_seen = true;
      if (value.empty() || dos_lower(value) == "none")
        s.drives.erase(letter);
      else
        s.drives[letter] = value;
    } else if (section == "volumes" && drive_key) {
      // An invalid label leaves the drive without an entry, or with the one an earlier line gave
      // it.
      if (valid_label(value))
        s.volume_labels[letter] = dos_upper(value);
      else
        problem(key + ": a volume label has at most 11 characters and none of \"*+,./:;<=>?[\\]|");
    } else if (section == "printer" && lkey == "destination") {
      if (!parse_printer_destination(value, s.printer))
        problem("destination: file:NAME, command:COMMAND or none");
    } else if (section == "devices" && (lkey == "lpt2" || lkey == "lpt3" ||
                                        (lkey.size() == 4 && lkey.rfind("com", 0) == 0 &&
                                         lkey[3] >= '1' && lkey[3] <= '4'))) {
      PrinterDestination dest;
      // Parsed into a local first, because indexing the map would create an entry, with the
      // default printer file as its target, even for a line that is refused.
      if (parse_printer_destination(value, dest))
        s.device_destinations[dos_upper(key)] = dest;
      else
        problem(key + ": file:NAME, command:COMMAND or none");
    } else if (section == "ports" && lkey.size() == 4 && lkey.rfind("com", 0) == 0 &&
               lkey[3] >= '1' && lkey[3] <= '4') {
      // The tests above limit the digit to 1 to 4, so "com1" gives index 0 and "com4" index 3,
      // within the array. "com5" matches no branch and is kept as an unknown key.
      number_in(0, 0xFFFF, s.com_ports[lkey[3] - '1']);
    } else if (section == "ports" && lkey.size() == 4 && lkey.rfind("lpt", 0) == 0 &&
               lkey[3] >= '1' && lkey[3] <= '3') {
      number_in(0, 0xFFFF, s.lpt_ports[lkey[3] - '1']);
    } else if (section == "memory" && lkey == "conventional_kb") {
      number_in(16, 640, s.conventional_kb);
    } else if (section == "memory" && lkey == "extended_kb") {
      number_in(0, 65535, s.extended_kb);
    } else if (section == "memory" && lkey == "expanded_kb") {
      number_in(0, 32768, s.expanded_kb);
    } else if (section == "memory" && lkey == "ems_driver") {
      bool_in(s.ems_driver);
    } else if (section == "memory" && lkey == "xms_driver") {
      bool_in(s.xms_driver);
    } else if (section == "memory" && lkey == "free_bytes") {
      number_in(0, 655360, s.free_bytes);
    } else if (section == "machine" && lkey == "processor_class") {
      number_in(1, 3, s.processor_class);
    } else if (section == "machine" && lkey == "host_programs") {
      bool_in(s.host_programs);
    } else if (section == "programs" && (lkey == "calculator" || lkey == "organizer")) {
      if (value.empty())
        problem(key + ": a host command line");
      else
        (lkey == "calculator" ? s.calculator : s.organizer) = value;
    } else if (section == "terminal" && lkey == "colours") {
      // The position found is cast straight to Colours, so the table and the enumeration must keep
      // the same order: "256" is at index 2, which is Colour256.
      const auto it = std::find(kColoursText.begin(), kColoursText.end(), dos_lower(value));
      if (it != kColoursText.end())
        s.terminal_colours = static_cast<Colours>(it - kColoursText.begin());
      else
        problem(key + ": auto, 16, 256 or direct");
    } else {
      // The key keeps its own spelling, since to_ini writes it back. Keys before the first heading
      // have an empty section name.
      s.unknown_keys.push_back({section, key, value});
    }
  }
  return s;
}

MachineSettings MachineSettings::load(const fs::path& machine_dir) {
  const fs::path file = machine_dir / kFileName;
  // Never through a link, never anything but a regular file (a pipe would hang the
  // machine, a device would never end), and never more than a settings file's size.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means defaults. Other errors throw, so an unreadable file is not
    // mistaken for an absent one; a link ends up here too, as O_NOFOLLOW makes the open fail.
    if (errno == ENOENT) return defaults(machine_dir);
    throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so the file checked is the one that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("cannot read " + file.string() + ": not a regular file");
  }
  // Room for the size the file has now (one byte more shows whether it grew), up to the
  // limit and one byte past it; a file that grows while it is read gets more room.
  const std::size_t limit = kMaxFileBytes + 1;
  // A 300-byte file gets 301 bytes of room: the first read can fill 300 and the next, asking for
  // one byte, returns 0, so the end is seen without growing the buffer.
  std::string text(std::min(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1, limit),
                   '\0');
  std::size_t got = 0;
  while (true) {
    if (got == text.size()) {
      // A full buffer at the limit means at least one byte more than kMaxFileBytes, which is all
      // that too_long needs to know.
      if (text.size() >= limit) break;
      text.resize(std::min(text.size() * 2, limit));
    }
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      const int err = errno;
      ::close(fd);
      throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const bool too_long = got > kMaxFileBytes;
  text.resize(std::min(got, kMaxFileBytes));
  // Drops the line the limit cut through; otherwise "free_bytes = 400000" might be read as a valid
  // but wrong "free_bytes = 40".
  if (too_long) text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  MachineSettings s = parse(text, machine_dir);
  if (too_long)
    s.problems.push_back(std::string(kFileName) + ": longer than " +
                         std::to_string(kMaxFileBytes / 1024) + " KB; the rest is ignored");
  return s;
}

MachineSettings MachineSettings::create_default(const fs::path& machine_dir) {
  std::error_code ec;
  fs::create_directories(machine_dir, ec);
  if (ec) throw std::runtime_error("cannot create " + machine_dir.string() + ": " + ec.message());
  if (!fs::exists(machine_dir / kFileName, ec)) defaults(machine_dir).save();
  // Read back from the disk in either case, so the caller gets what the file says, with its
  // problems noted.
  return load(machine_dir);
}

// Builds the whole text from the fields and unknown_keys alone; comments and refused lines of the
// file that was read are not held in the object and so do not reappear.
std::string MachineSettings::to_ini() const {
  std::ostringstream os;
  // Called before the next heading is written, so that each unknown key is read back into the
  // section it came from.
  auto unknown_in = [&](const std::string& section) {
    for (const auto& u : unknown_keys)
      if (u.section == section) os << u.key << " = " << u.value << "\n";
  };
  os << "# Kivo Pane virtual PC: settings of this machine. Lines starting with # or ; are\n"
        "# comments; a line that cannot be understood is ignored and its default kept.\n\n";
  os << "[drives]\n# Drive letter = host folder (relative to this folder, or absolute).\n";
  for (const auto& [letter, folder] : drives) os << letter << " = " << folder << "\n";
  unknown_in("drives");
  os << "\n[volumes]\n# Drive letter = volume label (up to 11 characters).\n";
  for (const auto& [letter, label] : volume_labels) os << letter << " = " << label << "\n";
  unknown_in("volumes");
  os << "\n[printer]\n"
        "# file:NAME (bytes appended; relative to this folder), command:COMMAND (a shell\n"
        "# command line that gets the bytes on its standard input, e.g. command:lpr -P queue\n"
        "# or command:cat >>~/printed.txt), or none.\n"
     << "destination = " << printer_destination_text(printer) << "\n";
  unknown_in("printer");
  os << "\n[devices]\n"
        "# Where LPT2, LPT3 and COM1-COM4 (AUX is COM1) send their bytes, in the printer's\n"
        "# form; a port not named here answers as a port with nothing attached.\n";
  for (const auto& [name, dest] : device_destinations)
    os << name << " = " << printer_destination_text(dest) << "\n";
  unknown_in("devices");
  os << "\n[ports]\n# Base addresses the BIOS data area reports; 0 = no such port.\n";
  for (int i = 0; i < 4; ++i) os << "COM" << i + 1 << " = " << hex_port(com_ports[i]) << "\n";
  for (int i = 0; i < 3; ++i) os << "LPT" << i + 1 << " = " << hex_port(lpt_ports[i]) << "\n";
  unknown_in("ports");
  os << "\n[memory]\n"
     << "conventional_kb = " << conventional_kb << "\n"
     << "extended_kb = " << extended_kb << "\n"
     << "ems_driver = " << (ems_driver ? "yes" : "no") << "\n"
     << "expanded_kb = " << expanded_kb << "\n"
     << "xms_driver = " << (xms_driver ? "yes" : "no") << "\n"
     << "# Bytes free for a program's own data.\n"
     << "free_bytes = " << free_bytes << "\n";
  unknown_in("memory");
  os << "\n[machine]\n# 1 = 8086/8088/80186, 2 = 80286, 3 = 80386 and later.\n"
     << "processor_class = " << processor_class << "\n"
     << "# yes: a command found nowhere in the DOS world may start the host program of\n"
        "# that name (in lower case).\n"
     << "host_programs = " << (host_programs ? "yes" : "no") << "\n";
  unknown_in("machine");
  os << "\n[programs]\n# The host command lines CALC and ORG start (F4 and F5 of the shell).\n"
     << "calculator = " << calculator << "\n"
     << "organizer = " << organizer << "\n";
  unknown_in("programs");
  os << "\n[terminal]\n"
        "# The colours sent to the terminal: auto (as TERM, COLORTERM and the terminal's\n"
        "# description say it has), 16 (the terminal's own palette), 256 (the nearest of\n"
        "# the 256-colour set) or direct (the PC's exact colours).\n"
     << "colours = " << kColoursText[static_cast<std::size_t>(terminal_colours)] << "\n";
  unknown_in("terminal");
  // Sections this version does not know, each once, in the order first met.
  std::vector<std::string> done = {"drives", "volumes", "printer",  "devices", "ports",
                                   "memory", "machine", "programs", "terminal"};
  // done starts with the sections written above. A section added there must be listed in it too,
  // or its unknown keys would be written twice. For sections x, y, x the first x writes both of
  // its keys and the last is skipped.
  for (const auto& u : unknown_keys) {
    bool seen = false;
    for (const auto& d : done) seen = seen || d == u.section;
    if (seen) continue;
    done.push_back(u.section);
    os << "\n[" << u.section << "]\n";
    unknown_in(u.section);
  }
  return os.str();
}

void MachineSettings::save() const {
  const fs::path file = machine_dir / kFileName;
  // In the same directory as the real file, because a rename cannot cross file systems.
  const fs::path temp = machine_dir / (std::string(kFileName) + ".new");
  {
    // A new file of our own: whatever had the temporary name (a link left there) goes.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + temp.string());
    const std::string text = to_ini();
    std::size_t done = 0;
    while (done < text.size()) {
      // A write may take only part of the text, so the loop goes on from done.
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // close comes first in the condition so that it runs even after a short write; its own failure
    // counts too, as some file systems report a write error only then.
    if (::close(fd) != 0 || done != text.size()) {
      ::unlink(temp.c_str());
      throw std::runtime_error("cannot write " + temp.string());
    }
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) {
    // Reuses ec, which is why the message below carries no system error text.
    fs::remove(temp, ec);
    throw std::runtime_error("cannot replace " + file.string());
  }
}

// Nothing is looked up on the disk, so the folder need not exist. The .. parts are resolved in the
// text alone: with the machine in /m, "../shared" gives "/shared".
fs::path MachineSettings::drive_root(char drive) const {
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
  const auto it = drives.find(drive);
  if (it == drives.end()) return {};
  fs::path p(it->second);
  if (p.is_relative()) p = machine_dir / p;
  return p.lexically_normal();
}

// Does not look at printer.kind: for a command, the target would be treated as a path, so the
// caller checks the kind first.
fs::path MachineSettings::printer_file() const {
  fs::path p(printer.target);
  if (p.is_relative()) p = machine_dir / p;
  return p;
}

}  // namespace kp
