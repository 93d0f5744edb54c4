// The shell's settings files: one-record random-access files in the program directory
// (setup.dat, setup1.dat .. setup9.dat, extopts.dat, kp.dat, kp1.dat, x87.dat, the
// markers KP.DOS and kp.hak), each with its exact byte layout, its read conversions and a
// read and a write operation; and the two small helpers of the drive files (fixed-width
// text records) and of the multi-line commands (text files as line tables).
//
// Every operation opens the file, transfers record 1 and closes it again. A missing file
// of the program directory is created empty by the first read, whose record then reads as
// zero bytes: integers 0, texts of NUL characters; the files read from the current
// directory (setup2.dat, kp1.dat) read the same but are never created by a read. DOS
// errors propagate as DosError.
//
// decode_* and encode_* are the byte forms, pure and testable without a file: decode
// applies the read conversions, encode the write conversions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;

inline constexpr char kSetupDat[] = "SETUP.DAT";
inline constexpr char kSetup1Dat[] = "SETUP1.DAT";
inline constexpr char kSetup2Dat[] = "SETUP2.DAT";
inline constexpr char kSetup3Dat[] = "SETUP3.DAT";
inline constexpr char kSetup4Dat[] = "SETUP4.DAT";
inline constexpr char kSetup5Dat[] = "SETUP5.DAT";
inline constexpr char kSetup6Dat[] = "SETUP6.DAT";
inline constexpr char kSetup7Dat[] = "SETUP7.DAT";
inline constexpr char kSetup8Dat[] = "SETUP8.DAT";
inline constexpr char kSetup9Dat[] = "SETUP9.DAT";
inline constexpr char kExtOptsDat[] = "EXTOPTS.DAT";
inline constexpr char kKpDat[] = "KP.DAT";
inline constexpr char kKp1Dat[] = "KP1.DAT";
inline constexpr char kX87Dat[] = "X87.DAT";
inline constexpr char kKpDos[] = "KP.DOS";
inline constexpr char kKpHak[] = "KP.HAK";

// setup.dat: 58 bytes read, 60 written (the last 2 unused, written as zeros).
struct SetupDat {
  static constexpr std::size_t kReadBytes = 58;
  static constexpr std::size_t kWriteBytes = 60;
  static constexpr std::size_t kSpareWidth = 20;
  // Colour table; entry 0 is not stored and always reads as 0.
  std::array<std::int16_t, 16> colours{};
  std::int16_t video_type = 0;    // 1-7
  std::int16_t printer_type = 0;  // 1-3
  std::int16_t mouse = 0;         // 0 no driver, 1 on, 2 switched off by the user
  std::int16_t background = 0;
  std::string spare_text;  // 20 characters, as stored; passed back unchanged
  bool operator==(const SetupDat&) const = default;
};

// setup1.dat: 36 bytes.
struct Setup1Dat {
  static constexpr std::size_t kBytes = 36;
  std::string floppy_drive;            // read: "A", "B", "a" or "b" as stored; anything else "A"
  std::int16_t saver_timeout_min = 0;  // 0 = none
  std::int16_t logon_switch = 0;       // 1 = nobody logs on
  // Read: the stored name trimmed, upper case, with ".CFG" added; write: the part before
  // ".CFG", cut to 8 (group_field_from_file).
  std::string current_group;
  std::string user_number;     // 10 characters as stored; the record number in USER.DAT
  std::string reboot_program;  // 12 characters as stored; blank = manual reboot
  bool operator==(const Setup1Dat&) const = default;
};

// setup2.dat: 50 bytes; read from the current directory, written to the program directory.
struct Setup2Dat {
  static constexpr std::size_t kBytes = 50;
  std::string main_group;   // read: trimmed, upper case, + ".CFG"; write: the part before ".CFG"
  std::string boot_drive;   // read: trimmed; blank reads as "C"
  std::string program_dir;  // read: trimmed, upper case
  bool operator==(const Setup2Dat&) const = default;
};

// setup3.dat: 82 bytes, the group stack.
struct Setup3Dat {
  static constexpr std::size_t kBytes = 82;
  static constexpr std::size_t kStackWidth = 80;
  static constexpr int kNameWidth = 8;
  std::string stack;  // 80 characters as stored: 8-character group names, oldest first
  std::int16_t depth = 0;
  bool operator==(const Setup3Dat&) const = default;
};

// The group file at the top of the stack (the last 8 of the first depth x 8 characters),
// trimmed, upper case, + ".CFG"; empty when depth is below 1. A depth above the 10 names
// the text holds takes the tenth.
std::string top_group_file(const Setup3Dat& value);

// setup4.dat: 4 bytes.
struct Setup4Dat {
  static constexpr std::size_t kBytes = 4;
  std::int16_t next_subgroup = 0;  // next KPn.CFG number to try
  std::int16_t spare = 0;          // passed back unchanged
  bool operator==(const Setup4Dat&) const = default;
};

// setup5.dat: 50 bytes, the external editor command.
struct Setup5Dat {
  static constexpr std::size_t kBytes = 50;
  static constexpr char kInternalEditor[] = "Internal Line Editor";
  // Read: kInternalEditor when the first stored character is NUL or a space, else the
  // stored command without its trailing padding.
  std::string editor;
  bool operator==(const Setup5Dat&) const = default;
};

// setup6.dat: 4 bytes.
struct Setup6Dat {
  static constexpr std::size_t kBytes = 4;
  std::int16_t key_bar = 0;  // 1 = key bar shown on row 25
  std::int16_t key_box = 0;  // 0 = function-key box shown, above 0 = hidden
  bool operator==(const Setup6Dat&) const = default;
};

// setup7.dat: 14 bytes.
struct Setup7Dat {
  static constexpr std::size_t kBytes = 14;
  std::string user_group;        // 12 characters as stored
  std::int16_t in_subgroup = 0;  // 1 = the user has entered a sub-group
  bool operator==(const Setup7Dat&) const = default;
};

// setup8.dat: 8 bytes.
struct Setup8Dat {
  static constexpr std::size_t kBytes = 8;
  std::int16_t alarm_on = 0;
  std::int16_t alarm_time = 0;   // hour x 100 + minute, 0 = never set; midnight 2400
  std::int16_t clock_style = 0;  // 1 standard, 0 multi-coloured
  std::int16_t saver_kind = 0;   // 0 clock, 1 slinkies
  bool operator==(const Setup8Dat&) const = default;
};
// The alarm time of 12:00 AM: 0 already means that no alarm time was set.
inline constexpr std::int16_t kAlarmAtMidnight = 2400;

// setup9.dat: 30 bytes, the companion Windows version's directory.
struct Setup9Dat {
  static constexpr std::size_t kBytes = 30;
  // Read: trimmed when the first stored character code is 65 to 121, otherwise empty.
  std::string companion_dir;
  bool operator==(const Setup9Dat&) const = default;
};

// extopts.dat: 10 bytes.
struct ExtOptsDat {
  static constexpr std::size_t kBytes = 10;
  std::int16_t date_format = 0;  // 0 MM-DD-YY, 1 DD-MM-YY
  std::int16_t mirrored = 0;     // 0 normal layout, 1 mirrored
  std::int16_t clock_hidden = 0;
  std::int16_t spare1 = 0;  // passed back unchanged
  std::int16_t spare2 = 0;
  bool operator==(const ExtOptsDat&) const = default;
};

SetupDat decode_setup_dat(std::string_view bytes);
std::string encode_setup_dat(const SetupDat& value);
Setup1Dat decode_setup1_dat(std::string_view bytes);
std::string encode_setup1_dat(const Setup1Dat& value);
Setup2Dat decode_setup2_dat(std::string_view bytes);
std::string encode_setup2_dat(const Setup2Dat& value);
Setup3Dat decode_setup3_dat(std::string_view bytes);
std::string encode_setup3_dat(const Setup3Dat& value);
Setup4Dat decode_setup4_dat(std::string_view bytes);
std::string encode_setup4_dat(const Setup4Dat& value);
Setup5Dat decode_setup5_dat(std::string_view bytes);
std::string encode_setup5_dat(const Setup5Dat& value);
Setup6Dat decode_setup6_dat(std::string_view bytes);
std::string encode_setup6_dat(const Setup6Dat& value);
Setup7Dat decode_setup7_dat(std::string_view bytes);
std::string encode_setup7_dat(const Setup7Dat& value);
Setup8Dat decode_setup8_dat(std::string_view bytes);
std::string encode_setup8_dat(const Setup8Dat& value);
Setup9Dat decode_setup9_dat(std::string_view bytes);
std::string encode_setup9_dat(const Setup9Dat& value);
ExtOptsDat decode_extopts_dat(std::string_view bytes);
std::string encode_extopts_dat(const ExtOptsDat& value);

// The group file name a setup1.dat/setup2.dat name field stands for, and back: the name
// without its ".CFG" (without anything from its first "." when it has another extension).
std::string group_file_from_field(std::string_view stored);  // " kp2 " -> "KP2.CFG"
std::string group_field_from_file(std::string_view file);    // "KP2.CFG" -> "KP2"

// The file operations; program_dir is "C:\KIVOPANE" (empty = the current directory).
SetupDat read_setup_dat(Dos& dos, std::string_view program_dir);
void write_setup_dat(Dos& dos, std::string_view program_dir, const SetupDat& value);
Setup1Dat read_setup1_dat(Dos& dos, std::string_view program_dir);
void write_setup1_dat(Dos& dos, std::string_view program_dir, const Setup1Dat& value);
// setup2.dat tells the shell where it lives, so it is read where it is looked for and
// never created by the read: from the current directory (the cold start, where KP.BAT
// is), or from `dir` ("C:\KIVOPANE"; empty = the current directory) once the program
// directory is known.
Setup2Dat read_setup2_dat(Dos& dos);
Setup2Dat read_setup2_dat(Dos& dos, std::string_view dir);
// The same in one look: nothing when `dir` holds no setup2.dat (or cannot be looked in);
// a failing read of a file that is there is a DosError.
std::optional<Setup2Dat> read_setup2_dat_if_there(Dos& dos, std::string_view dir);
void write_setup2_dat(Dos& dos, std::string_view program_dir, const Setup2Dat& value);
Setup3Dat read_setup3_dat(Dos& dos, std::string_view program_dir);
void write_setup3_dat(Dos& dos, std::string_view program_dir, const Setup3Dat& value);
Setup4Dat read_setup4_dat(Dos& dos, std::string_view program_dir);
void write_setup4_dat(Dos& dos, std::string_view program_dir, const Setup4Dat& value);
Setup5Dat read_setup5_dat(Dos& dos, std::string_view program_dir);
void write_setup5_dat(Dos& dos, std::string_view program_dir, const Setup5Dat& value);
Setup6Dat read_setup6_dat(Dos& dos, std::string_view program_dir);
void write_setup6_dat(Dos& dos, std::string_view program_dir, const Setup6Dat& value);
Setup7Dat read_setup7_dat(Dos& dos, std::string_view program_dir);
void write_setup7_dat(Dos& dos, std::string_view program_dir, const Setup7Dat& value);
Setup8Dat read_setup8_dat(Dos& dos, std::string_view program_dir);
void write_setup8_dat(Dos& dos, std::string_view program_dir, const Setup8Dat& value);
Setup9Dat read_setup9_dat(Dos& dos, std::string_view program_dir);
void write_setup9_dat(Dos& dos, std::string_view program_dir, const Setup9Dat& value);
ExtOptsDat read_extopts_dat(Dos& dos, std::string_view program_dir);
void write_extopts_dat(Dos& dos, std::string_view program_dir, const ExtOptsDat& value);

// kp.dat: the returning flag.
std::int16_t read_kp_dat(Dos& dos, std::string_view program_dir);
void write_kp_dat(Dos& dos, std::string_view program_dir, std::int16_t value);
// kp1.dat in the current directory: the logo marker; any value but 1 reads as 0. A
// missing file reads as 0 and is not created.
std::int16_t read_kp1_dat(Dos& dos);
void write_kp1_dat(Dos& dos, std::int16_t value);
// x87.dat: 1 = numeric coprocessor present.
std::int16_t read_x87_dat(Dos& dos, std::string_view program_dir);
void write_x87_dat(Dos& dos, std::string_view program_dir, std::int16_t value);
// A presence marker (KP.DOS, kp.hak): a 2-byte file holding 0.
void write_marker(Dos& dos, std::string_view program_dir, std::string_view name);

// Drive files: fixed-width text records of a named file in the program directory
// (drives.kp has 2-byte records, the drive trees <letter>.kp 13-byte ones). The read
// returns the record as stored; the write pads and cuts the text to the width. The name
// must be a plain 8.3 name (DosError BadFileName otherwise).
inline constexpr int kDriveListRecordBytes = 2;
inline constexpr int kDriveTreeRecordBytes = 13;
std::string read_text_record(Dos& dos, std::string_view program_dir, std::string_view name,
                             int record_bytes, std::int64_t record);
void write_text_record(Dos& dos, std::string_view program_dir, std::string_view name,
                       int record_bytes, std::int64_t record, std::string_view text);

// Text files as line tables (the multi-line commands of the menu editor). read_lines
// returns at most max_lines lines (the rest of a longer file is left unread); the line
// count is the size of the result. write_lines writes the first n lines of the table
// (all of them when n is larger), each ended by CR LF, replacing the file. A missing file
// is DosError FileNotFound; the name must be a plain 8.3 name.
inline constexpr std::size_t kMaxLineTable = 2000;
std::vector<std::string> read_lines(Dos& dos, std::string_view program_dir, std::string_view name,
                                    std::size_t max_lines = kMaxLineTable);
void write_lines(Dos& dos, std::string_view program_dir, std::string_view name,
                 const std::vector<std::string>& lines, std::size_t n);

}  // namespace kp
