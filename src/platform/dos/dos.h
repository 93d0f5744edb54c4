// DOS services of the virtual PC: drives and paths, files in their open modes, directory
// search and the clock (programs are started through a ProgramStarter, program_starter.h).
// Every failure is a DosError carrying the error number the caller tests; nothing here
// ends a program.
//
// A DOS path is "C:\DIR\FILE.EXT", drive and directories optional (current drive and
// directory of that drive), upper and lower case equal. Names reach the host only
// through the drive map: `..` never leaves a drive's root, absolute host paths and
// unmapped drives are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/errors.h"

namespace kp {

class MachineSettings;  // machine_settings.h
struct KernelState;     // kernel_state.h

// Directory entry attributes.
enum Attr : std::uint8_t {
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrSystem = 4,
  kAttrVolume = 8,
  kAttrDirectory = 16,
  kAttrArchive = 32,
  kAttrDevice = 64,  // a DOS device answering a search for its name
};

struct DirEntry {
  std::string name;  // 8.3, upper case ("KP.CFG", "LONGNA~1.TXT")
  std::uint8_t attr = 0;
  std::uint32_t size = 0;
  std::string date;  // "MM-DD-YY"
  std::string time;  // "HH:MM"
};

enum class OpenMode { Input, Output, Append, Random };

// An open file. Closed by its destructor; the programs open, transfer and close at once.
class DosFile {
 public:
  virtual ~DosFile() = default;
  // Sequential input: the next line without its end (CR LF, LF, or character 26, which
  // also ends the file). At the end: DosError InputPastEnd.
  virtual std::string read_line() = 0;
  virtual bool eof() = 0;
  // Sequential output / append: text, and with write_line CR LF after it.
  virtual void write(std::string_view text) = 0;
  virtual void write_line(std::string_view text) = 0;
  // Random mode, records numbered from 1: a record past the end reads as record_length
  // zero bytes; writing past the end extends the file (the gap reads as zeros).
  virtual std::string read_record(std::int64_t record) = 0;
  // Records first to first + count - 1 side by side, each as read_record gives it.
  virtual std::string read_records(std::int64_t first, std::int64_t count) {
    std::string out;
    for (std::int64_t r = first; r < first + count; ++r) out += read_record(r);
    return out;
  }
  virtual void write_record(std::int64_t record, std::string_view bytes) = 0;
  virtual int record_length() const = 0;
  virtual std::int64_t length() = 0;  // bytes
  // The host descriptor behind the file, for handing it to a child as standard input or
  // output (owned by the file); -1 when there is none.
  virtual int native_handle() { return -1; }
};

// A device that cannot take or give bytes, with the words DOS shows for it ("Write fault
// error writing device LPT2").
class DosDeviceError : public DosError {
 public:
  DosDeviceError(ErrorCode code, std::string text) : DosError(code, text), text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class Dos {
 public:
  virtual ~Dos() = default;

  // Paths.
  // The host path a DOS path names (an existing name matched without regard to case,
  // a new one in upper case). Refuses what would leave the machine (BadFileName,
  // PathNotFound, DeviceUnavailable for an unmapped drive).
  virtual std::filesystem::path host_path(std::string_view dos_path) = 0;
  // The full DOS form: "C:\KIVOPANE\KP.CFG".
  virtual std::string full_path(std::string_view dos_path) = 0;
  virtual bool exists(std::string_view dos_path) = 0;  // file or directory

  // Files.
  virtual std::unique_ptr<DosFile> open(std::string_view dos_path, OpenMode mode,
                                        int record_length = 128) = 0;
  // Deletes the files matching a pattern with * and ? ("C:\KIVOPANE\*.BAK"); none
  // matching: FileNotFound.
  virtual void kill(std::string_view pattern) = 0;
  virtual void rename(std::string_view from, std::string_view to) = 0;
  virtual void copy(std::string_view from, std::string_view to) = 0;
  // Removes from a directory what copies stopped on the way (a killed program) left there:
  // the copy a copy writes beside its target before it takes the target's place, which
  // has no DOS name. A copy still going on is left alone. Nothing by default.
  virtual void remove_unfinished_copies(std::string_view /*dir*/) {}
  // Directory search. Mask 0 finds plain files; with kAttrDirectory (or hidden, system)
  // those are found too. No match: nullopt.
  virtual std::optional<DirEntry> find_first(std::string_view pattern, std::uint8_t mask) = 0;
  virtual std::optional<DirEntry> find_next() = 0;
  // The directories in a directory ("C:\DOS", "C:" or "C:\" for a root), "." and ".." left
  // out, by name and attributes (size, date and time may be left empty), in the order
  // find_first gives them: for walking a tree without looking at its files. Errors as
  // for find_first.
  virtual std::vector<DirEntry> subdirectories(std::string_view dir) {
    std::string pattern(dir);
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != ':')) pattern += '\\';
    pattern += "*.*";
    std::vector<DirEntry> out;
    for (auto e = find_first(pattern, kAttrDirectory | kAttrHidden | kAttrSystem); e;
         e = find_next())
      if ((e->attr & kAttrDirectory) && e->name != "." && e->name != "..") out.push_back(*e);
    return out;
  }
  virtual void chdir(std::string_view dos_path) = 0;
  virtual void mkdir(std::string_view dos_path) = 0;
  virtual void rmdir(std::string_view dos_path) = 0;
  virtual std::uint64_t free_space(char drive) = 0;  // bytes
  virtual std::string volume_label(char drive) = 0;

  // Drives.
  virtual char current_drive() = 0;  // 'C'
  virtual void set_current_drive(char drive) = 0;
  virtual std::string current_dir(char drive = 0) = 0;  // "\KIVOPANE", "\" at the root
  virtual bool drive_mapped(char drive) = 0;

  // Clock (host time plus the machine's clock offset).
  virtual std::string date() = 0;  // "MM-DD-YYYY"
  virtual std::string time() = 0;  // "HH:MM:SS"
  virtual double timer() = 0;      // seconds since midnight
  virtual void randomize(double seed) = 0;
  virtual double rnd() = 0;  // 0 <= r < 1

  // Environment of the DOS world (not the host's).
  virtual std::string getenv(std::string_view name) = 0;

  // Work that may take long (copying or showing a large file, piece by piece) calls this
  // between pieces, so the machine's reset still answers at once; it may throw to end
  // the work. Nothing by default.
  virtual void long_work_check() {}
};

}  // namespace kp
