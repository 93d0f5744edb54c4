// Settings files: byte layouts, read and write conversions, and the file operations.
#include "data/settings.h"

#include "data/record_codec.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

std::string read_record1(Dos& dos, const std::string& path, std::size_t record_bytes) {
  auto file = dos.open(path, OpenMode::Random, static_cast<int>(record_bytes));
  return file->read_record(1);
}

// Record 1 of a file that is read where it is only looked for (the current directory):
// a missing file reads as zero bytes and is not created.
std::string read_record1_if_there(Dos& dos, const std::string& path, std::size_t record_bytes) {
  if (!dos.exists(path)) return std::string(record_bytes, '\0');
  return read_record1(dos, path, record_bytes);
}

void write_record1(Dos& dos, const std::string& path, const std::string& bytes) {
  auto file = dos.open(path, OpenMode::Random, static_cast<int>(bytes.size()));
  file->write_record(1, bytes);
}

std::string in_dir(std::string_view program_dir, std::string_view name) {
  return dos_file_in(program_dir, name);
}

std::string encode_int(std::int16_t value) {
  RecordWriter out;
  out.int16(value);
  return out.bytes();
}

std::int16_t decode_int(std::string_view bytes) {
  return RecordReader(bytes).int16();
}

}  // namespace

// --- name fields -------------------------------------------------------------------------

std::string group_file_from_field(std::string_view stored) {
  return upper_cp437(trim(stored)) + ".CFG";
}

std::string group_field_from_file(std::string_view file) {
  // "K.P.CFG" keeps "K.P", so a name read back is stored as it was read.
  if (file.size() >= 4 && upper_cp437(file.substr(file.size() - 4)) == ".CFG") {
    return std::string(file.substr(0, file.size() - 4));
  }
  return std::string(file.substr(0, file.find('.')));
}

// --- setup.dat ---------------------------------------------------------------------------

SetupDat decode_setup_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, SetupDat::kReadBytes));
  SetupDat v;
  for (std::size_t i = 1; i < v.colours.size(); ++i) v.colours[i] = in.int16();
  v.video_type = in.int16();
  v.printer_type = in.int16();
  v.mouse = in.int16();
  v.background = in.int16();
  v.spare_text = in.text(SetupDat::kSpareWidth);
  return v;
}

std::string encode_setup_dat(const SetupDat& value) {
  RecordWriter out;
  for (std::size_t i = 1; i < value.colours.size(); ++i) out.int16(value.colours[i]);
  out.int16(value.video_type);
  out.int16(value.printer_type);
  out.int16(value.mouse);
  out.int16(value.background);
  out.text(value.spare_text, SetupDat::kSpareWidth);
  out.zeros(SetupDat::kWriteBytes - SetupDat::kReadBytes);
  return out.bytes();
}

// --- setup1.dat --------------------------------------------------------------------------

Setup1Dat decode_setup1_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup1Dat::kBytes));
  Setup1Dat v;
  const std::string floppy = in.text(2);
  const char letter = upper_cp437(floppy[0]);
  v.floppy_drive = (letter == 'A' || letter == 'B') ? std::string(1, floppy[0]) : "A";
  v.saver_timeout_min = in.int16();
  v.logon_switch = in.int16();
  v.current_group = group_file_from_field(in.text(8));
  v.user_number = in.text(10);
  v.reboot_program = in.text(12);
  return v;
}

std::string encode_setup1_dat(const Setup1Dat& value) {
  RecordWriter out;
  out.text(value.floppy_drive, 2);
  out.int16(value.saver_timeout_min);
  out.int16(value.logon_switch);
  out.text(group_field_from_file(value.current_group), 8);
  out.text(value.user_number, 10);
  out.text(value.reboot_program, 12);
  return out.bytes();
}

// --- setup2.dat --------------------------------------------------------------------------

Setup2Dat decode_setup2_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup2Dat::kBytes));
  Setup2Dat v;
  v.main_group = group_file_from_field(in.text(8));
  v.boot_drive = trim(in.text(2));
  if (v.boot_drive.empty()) v.boot_drive.assign(1, 'C');
  v.program_dir = upper_cp437(trim(in.text(40)));
  return v;
}

std::string encode_setup2_dat(const Setup2Dat& value) {
  RecordWriter out;
  out.text(group_field_from_file(value.main_group), 8);
  out.text(value.boot_drive, 2);
  out.text(value.program_dir, 40);
  return out.bytes();
}

// --- setup3.dat --------------------------------------------------------------------------

Setup3Dat decode_setup3_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup3Dat::kBytes));
  Setup3Dat v;
  v.stack = in.text(Setup3Dat::kStackWidth);
  v.depth = in.int16();
  if (v.depth >= 1) {
    constexpr int kSlots = static_cast<int>(Setup3Dat::kStackWidth) / Setup3Dat::kNameWidth;
    const int slot = v.depth < kSlots ? v.depth : kSlots;
    const auto start = static_cast<std::size_t>((slot - 1) * Setup3Dat::kNameWidth);
    v.top_group = group_file_from_field(v.stack.substr(start, Setup3Dat::kNameWidth));
  }
  return v;
}

std::string encode_setup3_dat(const Setup3Dat& value) {
  RecordWriter out;
  out.text(value.stack, Setup3Dat::kStackWidth);
  out.int16(value.depth);
  return out.bytes();
}

// --- setup4.dat to setup9.dat, extopts.dat -------------------------------------------------

Setup4Dat decode_setup4_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup4Dat::kBytes));
  Setup4Dat v;
  v.next_subgroup = in.int16();
  v.spare = in.int16();
  return v;
}

std::string encode_setup4_dat(const Setup4Dat& value) {
  RecordWriter out;
  out.int16(value.next_subgroup);
  out.int16(value.spare);
  return out.bytes();
}

Setup5Dat decode_setup5_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup5Dat::kBytes));
  const std::string stored = in.text(Setup5Dat::kBytes);
  Setup5Dat v;
  v.editor =
      (stored[0] == '\0' || stored[0] == ' ') ? Setup5Dat::kInternalEditor : trim_right(stored);
  return v;
}

std::string encode_setup5_dat(const Setup5Dat& value) {
  RecordWriter out;
  out.text(value.editor, Setup5Dat::kBytes);
  return out.bytes();
}

Setup6Dat decode_setup6_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup6Dat::kBytes));
  Setup6Dat v;
  v.key_bar = in.int16();
  v.key_box = in.int16();
  return v;
}

std::string encode_setup6_dat(const Setup6Dat& value) {
  RecordWriter out;
  out.int16(value.key_bar);
  out.int16(value.key_box);
  return out.bytes();
}

Setup7Dat decode_setup7_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup7Dat::kBytes));
  Setup7Dat v;
  v.user_group = in.text(12);
  v.in_subgroup = in.int16();
  return v;
}

std::string encode_setup7_dat(const Setup7Dat& value) {
  RecordWriter out;
  out.text(value.user_group, 12);
  out.int16(value.in_subgroup);
  return out.bytes();
}

Setup8Dat decode_setup8_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup8Dat::kBytes));
  Setup8Dat v;
  v.alarm_on = in.int16();
  v.alarm_time = in.int16();
  v.clock_style = in.int16();
  v.saver_kind = in.int16();
  return v;
}

std::string encode_setup8_dat(const Setup8Dat& value) {
  RecordWriter out;
  out.int16(value.alarm_on);
  out.int16(value.alarm_time);
  out.int16(value.clock_style);
  out.int16(value.saver_kind);
  return out.bytes();
}

Setup9Dat decode_setup9_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, Setup9Dat::kBytes));
  const std::string stored = in.text(Setup9Dat::kBytes);
  const auto first = static_cast<unsigned char>(stored[0]);
  Setup9Dat v;
  if (first >= 65 && first <= 121) v.companion_dir = trim(stored);
  return v;
}

std::string encode_setup9_dat(const Setup9Dat& value) {
  RecordWriter out;
  out.text(value.companion_dir, Setup9Dat::kBytes);
  return out.bytes();
}

ExtOptsDat decode_extopts_dat(std::string_view bytes) {
  RecordReader in(bytes.substr(0, ExtOptsDat::kBytes));
  ExtOptsDat v;
  v.date_format = in.int16();
  v.mirrored = in.int16();
  v.clock_hidden = in.int16();
  v.spare1 = in.int16();
  v.spare2 = in.int16();
  return v;
}

std::string encode_extopts_dat(const ExtOptsDat& value) {
  RecordWriter out;
  out.int16(value.date_format);
  out.int16(value.mirrored);
  out.int16(value.clock_hidden);
  out.int16(value.spare1);
  out.int16(value.spare2);
  return out.bytes();
}

// --- file operations ---------------------------------------------------------------------

SetupDat read_setup_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup_dat(read_record1(dos, in_dir(program_dir, kSetupDat), SetupDat::kReadBytes));
}
void write_setup_dat(Dos& dos, std::string_view program_dir, const SetupDat& value) {
  write_record1(dos, in_dir(program_dir, kSetupDat), encode_setup_dat(value));
}

Setup1Dat read_setup1_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup1_dat(read_record1(dos, in_dir(program_dir, kSetup1Dat), Setup1Dat::kBytes));
}
void write_setup1_dat(Dos& dos, std::string_view program_dir, const Setup1Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup1Dat), encode_setup1_dat(value));
}

Setup2Dat read_setup2_dat(Dos& dos) {
  return read_setup2_dat(dos, "");
}
Setup2Dat read_setup2_dat(Dos& dos, std::string_view dir) {
  return decode_setup2_dat(read_record1_if_there(dos, in_dir(dir, kSetup2Dat), Setup2Dat::kBytes));
}
void write_setup2_dat(Dos& dos, std::string_view program_dir, const Setup2Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup2Dat), encode_setup2_dat(value));
}

Setup3Dat read_setup3_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup3_dat(read_record1(dos, in_dir(program_dir, kSetup3Dat), Setup3Dat::kBytes));
}
void write_setup3_dat(Dos& dos, std::string_view program_dir, const Setup3Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup3Dat), encode_setup3_dat(value));
}

Setup4Dat read_setup4_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup4_dat(read_record1(dos, in_dir(program_dir, kSetup4Dat), Setup4Dat::kBytes));
}
void write_setup4_dat(Dos& dos, std::string_view program_dir, const Setup4Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup4Dat), encode_setup4_dat(value));
}

Setup5Dat read_setup5_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup5_dat(read_record1(dos, in_dir(program_dir, kSetup5Dat), Setup5Dat::kBytes));
}
void write_setup5_dat(Dos& dos, std::string_view program_dir, const Setup5Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup5Dat), encode_setup5_dat(value));
}

Setup6Dat read_setup6_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup6_dat(read_record1(dos, in_dir(program_dir, kSetup6Dat), Setup6Dat::kBytes));
}
void write_setup6_dat(Dos& dos, std::string_view program_dir, const Setup6Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup6Dat), encode_setup6_dat(value));
}

Setup7Dat read_setup7_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup7_dat(read_record1(dos, in_dir(program_dir, kSetup7Dat), Setup7Dat::kBytes));
}
void write_setup7_dat(Dos& dos, std::string_view program_dir, const Setup7Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup7Dat), encode_setup7_dat(value));
}

Setup8Dat read_setup8_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup8_dat(read_record1(dos, in_dir(program_dir, kSetup8Dat), Setup8Dat::kBytes));
}
void write_setup8_dat(Dos& dos, std::string_view program_dir, const Setup8Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup8Dat), encode_setup8_dat(value));
}

Setup9Dat read_setup9_dat(Dos& dos, std::string_view program_dir) {
  return decode_setup9_dat(read_record1(dos, in_dir(program_dir, kSetup9Dat), Setup9Dat::kBytes));
}
void write_setup9_dat(Dos& dos, std::string_view program_dir, const Setup9Dat& value) {
  write_record1(dos, in_dir(program_dir, kSetup9Dat), encode_setup9_dat(value));
}

ExtOptsDat read_extopts_dat(Dos& dos, std::string_view program_dir) {
  return decode_extopts_dat(
      read_record1(dos, in_dir(program_dir, kExtOptsDat), ExtOptsDat::kBytes));
}
void write_extopts_dat(Dos& dos, std::string_view program_dir, const ExtOptsDat& value) {
  write_record1(dos, in_dir(program_dir, kExtOptsDat), encode_extopts_dat(value));
}

std::int16_t read_kp_dat(Dos& dos, std::string_view program_dir) {
  return decode_int(read_record1(dos, in_dir(program_dir, kKpDat), 2));
}
void write_kp_dat(Dos& dos, std::string_view program_dir, std::int16_t value) {
  write_record1(dos, in_dir(program_dir, kKpDat), encode_int(value));
}

std::int16_t read_kp1_dat(Dos& dos) {
  return decode_int(read_record1_if_there(dos, kKp1Dat, 2)) == 1 ? 1 : 0;
}
void write_kp1_dat(Dos& dos, std::int16_t value) {
  write_record1(dos, kKp1Dat, encode_int(value));
}

std::int16_t read_x87_dat(Dos& dos, std::string_view program_dir) {
  return decode_int(read_record1(dos, in_dir(program_dir, kX87Dat), 2));
}
void write_x87_dat(Dos& dos, std::string_view program_dir, std::int16_t value) {
  write_record1(dos, in_dir(program_dir, kX87Dat), encode_int(value));
}

void write_marker(Dos& dos, std::string_view program_dir, std::string_view name) {
  write_record1(dos, in_dir(program_dir, checked_file_name(name)), encode_int(0));
}

// --- drive files and line tables -----------------------------------------------------------

std::string read_text_record(Dos& dos, std::string_view program_dir, std::string_view name,
                             int record_bytes, std::int64_t record) {
  if (record_bytes < 1) throw DosError(ErrorCode::BadRecordNumber, "record length");
  if (record < 1) throw DosError(ErrorCode::BadRecordNumber);
  auto file =
      dos.open(in_dir(program_dir, checked_file_name(name)), OpenMode::Random, record_bytes);
  const std::string bytes = file->read_record(record);
  return RecordReader(bytes).text(static_cast<std::size_t>(record_bytes));
}

void write_text_record(Dos& dos, std::string_view program_dir, std::string_view name,
                       int record_bytes, std::int64_t record, std::string_view text) {
  if (record_bytes < 1) throw DosError(ErrorCode::BadRecordNumber, "record length");
  if (record < 1) throw DosError(ErrorCode::BadRecordNumber);
  auto file =
      dos.open(in_dir(program_dir, checked_file_name(name)), OpenMode::Random, record_bytes);
  file->write_record(record, pad_text(text, static_cast<std::size_t>(record_bytes)));
}

std::vector<std::string> read_lines(Dos& dos, std::string_view program_dir, std::string_view name,
                                    std::size_t max_lines) {
  auto file = dos.open(in_dir(program_dir, checked_file_name(name)), OpenMode::Input);
  std::vector<std::string> lines;
  while (lines.size() < max_lines && !file->eof()) lines.push_back(file->read_line());
  return lines;
}

void write_lines(Dos& dos, std::string_view program_dir, std::string_view name,
                 const std::vector<std::string>& lines, std::size_t n) {
  auto file = dos.open(in_dir(program_dir, checked_file_name(name)), OpenMode::Output);
  for (std::size_t i = 0; i < n && i < lines.size(); ++i) file->write_line(lines[i]);
}

}  // namespace kp
