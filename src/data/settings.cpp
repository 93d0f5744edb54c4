// Settings files: byte layouts, read and write conversions, and the file operations.
#include "data/settings.h"

#include <algorithm>

#include "data/record_codec.h"
#include "data/record_layout.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {

namespace {

// The record length passed to open is also the size of the transfer. Record 1 starts at byte 0
// whatever that length is, so a file may be read with one length and written with another, as
// setup.dat is (58 and 60). Opening in random mode creates a missing file.
std::string read_record1(Dos& dos, const std::string& path, std::size_t record_bytes) {
  auto file = dos.open(path, OpenMode::Random, static_cast<int>(record_bytes));
  return file->read_record(1);
}

// Record 1 of a file that is read where it is only looked for (the current directory):
// a missing file reads as zero bytes and is not created.
std::string read_record1_if_there(Dos& dos, const std::string& path, std::size_t record_bytes) {
  // The test has to come before the open, because a random open would create the file. The zero
  // bytes have the full record length, so the decoders see the same input as from a newly created
  // file.
  if (!dos.exists(path)) return std::string(record_bytes, '\0');
  return read_record1(dos, path, record_bytes);
}

// The record length is taken from the bytes themselves, so the encoder alone decides how large
// record 1 is: 60 bytes for setup.dat, 2 for a single integer.
void write_record1(Dos& dos, const std::string& path, const std::string& bytes) {
  auto file = dos.open(path, OpenMode::Random, static_cast<int>(bytes.size()));
  file->write_record(1, bytes);
}

// The files that hold one integer (kp.dat, kp1.dat, x87.dat and the markers) use this pair instead
// of a RecordLayout. The result is 2 bytes, which is why their reads ask for a record of 2.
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
  // The extension is added whatever the field holds, so a field that trims to nothing gives ".CFG"
  // and not an empty string.
  return upper_cp437(trim(stored)) + ".CFG";
}

std::string group_field_from_file(std::string_view file) {
  // "K.P.CFG" keeps "K.P", so a name read back is stored as it was read.
  if (file.size() >= 4 && upper_cp437(file.substr(file.size() - 4)) == ".CFG") {
    // The extension is matched in either case, but the name keeps its own: "kp2.cfg" is stored as
    // "kp2" and reads back as "KP2.CFG". The cut to 8 characters is left to the text field that
    // applies this rule.
    return std::string(file.substr(0, file.size() - 4));
  }
  // With another extension the name ends at the first dot, so "A.B.TXT" gives "A". Without a dot
  // find returns npos and substr takes the whole name.
  return std::string(file.substr(0, file.find('.')));
}

std::string top_group_file(const Setup3Dat& value) {
  if (value.depth < 1) return {};
  constexpr int kSlots = static_cast<int>(Setup3Dat::kStackWidth) / Setup3Dat::kNameWidth;
  // Depth counts from 1, slots are 8 characters wide. Depth 3 gives slot 3 and start 16, so
  // characters 16 to 23; depth 12 is held at slot 10 and start 72.
  const int slot = value.depth < kSlots ? value.depth : kSlots;
  const auto start = static_cast<std::size_t>((slot - 1) * Setup3Dat::kNameWidth);
  const std::string_view stack = value.stack;
  // substr throws when its start lies beyond the text, which a stack shorter than 80 characters
  // could cause. With 8 characters and depth 3 the start 16 is lowered to 8, the view is empty and
  // the result is ".CFG".
  return group_file_from_field(stack.substr(std::min(start, stack.size()), Setup3Dat::kNameWidth));
}

// --- layouts -----------------------------------------------------------------------------

namespace {

// The read rules of the fields that are not kept as stored.
std::string trimmed_upper(std::string_view stored) {
  return upper_cp437(trim(stored));
}
// The floppy drive: "A", "B", "a" or "b" as stored; anything else is drive A.
std::string floppy_letter(std::string_view stored) {
  // Looking at the first character relies on a field at least one character wide; the layout gives
  // 2. The upper-cased letter serves the test only, so "b" stays "b" while "C" becomes "A". The
  // second stored character is dropped.
  const char letter = upper_cp437(stored[0]);
  return (letter == 'A' || letter == 'B') ? std::string(1, stored[0]) : "A";
}
// The boot drive: trimmed; blank is drive C.
std::string boot_drive_or_c(std::string_view stored) {
  std::string drive = trim(stored);
  // The letter's case is left alone here, unlike in the program directory beside it: a stored "d"
  // stays "d".
  if (drive.empty()) drive.assign(1, 'C');
  return drive;
}
// The editor command: blank (first character NUL or a space) is the internal editor.
std::string editor_or_internal(std::string_view stored) {
  // The first character alone decides, so a command stored with a leading space also selects the
  // internal editor. There is no write rule: the name kInternalEditor is stored as plain text,
  // fits the 50 bytes, and reads back as itself because it begins with a letter.
  return (stored[0] == '\0' || stored[0] == ' ') ? Setup5Dat::kInternalEditor : trim_right(stored);
}
// The companion directory: only a stored text beginning with a character code of 65 to
// 121 names one.
std::string companion_dir(std::string_view stored) {
  // The cast matters where char is signed: a code above 127 would otherwise compare as negative. A
  // NUL (0), a space (32) or a digit (48 to 57) fails the test and gives an empty name; "C:\WIN"
  // starts with 67 and passes.
  const auto first = static_cast<unsigned char>(stored[0]);
  return (first >= 65 && first <= 121) ? trim(stored) : std::string();
}

// The one rule with both halves: reading adds ".CFG" and writing takes it off again, so the
// extension never uses up any of the 8 stored characters.
constexpr TextRule kGroupName{group_file_from_field, group_field_from_file};
// From here on only the read half is given. The write half stays null, so these members are
// written as they stand, padded or cut to the field's width.
constexpr TextRule kTrimmedUpper{trimmed_upper};
constexpr TextRule kFloppyLetter{floppy_letter};
constexpr TextRule kBootDrive{boot_drive_or_c};
constexpr TextRule kEditor{editor_or_internal};
constexpr TextRule kCompanionDir{companion_dir};

using S = SetupDat;
// The order of the arguments is the order in the file. Entries 1 to 15 of the table take 30 bytes,
// the four integers 8 and the text 20, which makes the 58 bytes that are read; the zeros field
// adds the 2 that are only written. colours[1] is therefore at byte 0.
constexpr auto kSetupLayout = record_layout<S>(
    int16_table_field(&S::colours, 1), int16_field(&S::video_type), int16_field(&S::printer_type),
    int16_field(&S::mouse), int16_field(&S::background), text_field(&S::spare_text, S::kSpareWidth),
    zeros_field<S>(S::kWriteBytes - S::kReadBytes));
// A field added, dropped or given a wrong width stops the build here. Two fields of equal width in
// the wrong order do not, so the order needs care when a list is edited.
static_assert(kSetupLayout.width() == S::kWriteBytes);

using S1 = Setup1Dat;
// The widths are 2 + 2 + 2 + 8 + 10 + 12 = 36. The last two texts have no rule and keep their
// padding when read.
constexpr auto kSetup1Layout = record_layout<S1>(
    text_field(&S1::floppy_drive, 2, kFloppyLetter), int16_field(&S1::saver_timeout_min),
    int16_field(&S1::logon_switch), text_field(&S1::current_group, 8, kGroupName),
    text_field(&S1::user_number, 10), text_field(&S1::reboot_program, 12));
// read_settings reads kBytes while write_settings writes the layout's width; this check, repeated
// for each layout below, keeps the two equal.
static_assert(kSetup1Layout.width() == S1::kBytes);

using S2 = Setup2Dat;
constexpr auto kSetup2Layout = record_layout<S2>(text_field(&S2::main_group, 8, kGroupName),
                                                 text_field(&S2::boot_drive, 2, kBootDrive),
                                                 text_field(&S2::program_dir, 40, kTrimmedUpper));
static_assert(kSetup2Layout.width() == S2::kBytes);

using S3 = Setup3Dat;
// The stack takes bytes 0 to 79 and the depth bytes 80 and 81.
constexpr auto kSetup3Layout =
    record_layout<S3>(text_field(&S3::stack, S3::kStackWidth), int16_field(&S3::depth));
static_assert(kSetup3Layout.width() == S3::kBytes);

using S4 = Setup4Dat;
// A field without a use of its own still has to be listed, or its stored value would be lost at
// the next write.
constexpr auto kSetup4Layout =
    record_layout<S4>(int16_field(&S4::next_subgroup), int16_field(&S4::spare));
static_assert(kSetup4Layout.width() == S4::kBytes);

using S5 = Setup5Dat;
constexpr auto kSetup5Layout = record_layout<S5>(text_field(&S5::editor, S5::kBytes, kEditor));
static_assert(kSetup5Layout.width() == S5::kBytes);

using S6 = Setup6Dat;
constexpr auto kSetup6Layout =
    record_layout<S6>(int16_field(&S6::key_bar), int16_field(&S6::key_box));
static_assert(kSetup6Layout.width() == S6::kBytes);

using S7 = Setup7Dat;
// The group here has no rule, unlike current_group in setup1.dat: it arrives with its padding, in
// its stored case and with no ".CFG" added.
constexpr auto kSetup7Layout =
    record_layout<S7>(text_field(&S7::user_group, 12), int16_field(&S7::in_subgroup));
static_assert(kSetup7Layout.width() == S7::kBytes);

using S8 = Setup8Dat;
constexpr auto kSetup8Layout =
    record_layout<S8>(int16_field(&S8::alarm_on), int16_field(&S8::alarm_time),
                      int16_field(&S8::clock_style), int16_field(&S8::saver_kind));
static_assert(kSetup8Layout.width() == S8::kBytes);

using S9 = Setup9Dat;
constexpr auto kSetup9Layout =
    record_layout<S9>(text_field(&S9::companion_dir, S9::kBytes, kCompanionDir));
static_assert(kSetup9Layout.width() == S9::kBytes);

using E = ExtOptsDat;
constexpr auto kExtOptsLayout = record_layout<E>(
    int16_field(&E::date_format), int16_field(&E::mirrored), int16_field(&E::clock_hidden),
    int16_field(&E::spare1), int16_field(&E::spare2));
static_assert(kExtOptsLayout.width() == E::kBytes);

// Record 1 of a settings file in `dir`, read as `layout` says.
template <class Record, class... Fields>
Record read_settings(Dos& dos, std::string_view dir, std::string_view name,
                     const RecordLayout<Record, Fields...>& layout) {
  // Record is deduced from the layout and must have a kBytes member. SetupDat has two sizes
  // instead, so read_setup_dat does its own read.
  return layout.decode(read_record1(dos, dos_file_in(dir, name), Record::kBytes));
}

// The whole record is replaced. To change one member, a caller reads the record, alters that
// member and writes it back; a newly made value would reset the others to their defaults.
template <class Record, class... Fields>
void write_settings(Dos& dos, std::string_view dir, std::string_view name,
                    const RecordLayout<Record, Fields...>& layout, const Record& value) {
  write_record1(dos, dos_file_in(dir, name), layout.encode(value));
}

}  // namespace

SetupDat decode_setup_dat(std::string_view bytes) {
  // Takes the 58-byte record as well as the 60 bytes that encode_setup_dat returns. The layout's
  // last field skips its bytes without using them, so cutting them off changes no member.
  return kSetupLayout.decode(bytes.substr(0, SetupDat::kReadBytes));
}
std::string encode_setup_dat(const SetupDat& value) {
  return kSetupLayout.encode(value);
}

Setup1Dat decode_setup1_dat(std::string_view bytes) {
  return kSetup1Layout.decode(bytes);
}
std::string encode_setup1_dat(const Setup1Dat& value) {
  return kSetup1Layout.encode(value);
}

Setup2Dat decode_setup2_dat(std::string_view bytes) {
  return kSetup2Layout.decode(bytes);
}
std::string encode_setup2_dat(const Setup2Dat& value) {
  return kSetup2Layout.encode(value);
}

Setup3Dat decode_setup3_dat(std::string_view bytes) {
  // The stack comes back at its full 80 characters, padding included, and top_group_file depends
  // on this to find a name by its position.
  return kSetup3Layout.decode(bytes);
}
std::string encode_setup3_dat(const Setup3Dat& value) {
  return kSetup3Layout.encode(value);
}

Setup4Dat decode_setup4_dat(std::string_view bytes) {
  return kSetup4Layout.decode(bytes);
}
std::string encode_setup4_dat(const Setup4Dat& value) {
  return kSetup4Layout.encode(value);
}

Setup5Dat decode_setup5_dat(std::string_view bytes) {
  return kSetup5Layout.decode(bytes);
}
std::string encode_setup5_dat(const Setup5Dat& value) {
  return kSetup5Layout.encode(value);
}

Setup6Dat decode_setup6_dat(std::string_view bytes) {
  return kSetup6Layout.decode(bytes);
}
std::string encode_setup6_dat(const Setup6Dat& value) {
  return kSetup6Layout.encode(value);
}

Setup7Dat decode_setup7_dat(std::string_view bytes) {
  return kSetup7Layout.decode(bytes);
}
std::string encode_setup7_dat(const Setup7Dat& value) {
  return kSetup7Layout.encode(value);
}

Setup8Dat decode_setup8_dat(std::string_view bytes) {
  return kSetup8Layout.decode(bytes);
}
std::string encode_setup8_dat(const Setup8Dat& value) {
  return kSetup8Layout.encode(value);
}

Setup9Dat decode_setup9_dat(std::string_view bytes) {
  return kSetup9Layout.decode(bytes);
}
std::string encode_setup9_dat(const Setup9Dat& value) {
  return kSetup9Layout.encode(value);
}

ExtOptsDat decode_extopts_dat(std::string_view bytes) {
  return kExtOptsLayout.decode(bytes);
}
std::string encode_extopts_dat(const ExtOptsDat& value) {
  return kExtOptsLayout.encode(value);
}

// --- file operations ---------------------------------------------------------------------

SetupDat read_setup_dat(Dos& dos, std::string_view program_dir) {
  // Asks for 58 bytes although the file is written with 60, so a file that holds just the 58 is
  // read whole.
  return decode_setup_dat(
      read_record1(dos, dos_file_in(program_dir, kSetupDat), SetupDat::kReadBytes));
}
void write_setup_dat(Dos& dos, std::string_view program_dir, const SetupDat& value) {
  write_settings(dos, program_dir, kSetupDat, kSetupLayout, value);
}

Setup1Dat read_setup1_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kSetup1Dat, kSetup1Layout);
}
void write_setup1_dat(Dos& dos, std::string_view program_dir, const Setup1Dat& value) {
  write_settings(dos, program_dir, kSetup1Dat, kSetup1Layout, value);
}

Setup2Dat read_setup2_dat(Dos& dos) {
  return read_setup2_dat(dos, "");
}
Setup2Dat read_setup2_dat(Dos& dos, std::string_view dir) {
  // A missing file and one full of zero bytes give the same result here; read_setup2_dat_if_there
  // tells them apart.
  return decode_setup2_dat(
      read_record1_if_there(dos, dos_file_in(dir, kSetup2Dat), Setup2Dat::kBytes));
}
std::optional<Setup2Dat> read_setup2_dat_if_there(Dos& dos, std::string_view dir) {
  const std::string path = dos_file_in(dir, kSetup2Dat);
  // Starts as false so that a DosError from the look itself, such as for a drive that cannot be
  // reached, counts as not there.
  bool there = false;
  try {
    there = dos.exists(path);
  } catch (const DosError&) {
  }
  if (!there) return std::nullopt;
  // Stands outside the try block on purpose: once the file is known to exist, a failure to open or
  // read it must reach the caller and not pass for a missing file.
  return decode_setup2_dat(read_record1(dos, path, Setup2Dat::kBytes));
}
void write_setup2_dat(Dos& dos, std::string_view program_dir, const Setup2Dat& value) {
  write_settings(dos, program_dir, kSetup2Dat, kSetup2Layout, value);
}

Setup3Dat read_setup3_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kSetup3Dat, kSetup3Layout);
}
// The depth is stored as given, with no check against the 10 names the stack holds; top_group_file
// applies that limit when it reads.
void write_setup3_dat(Dos& dos, std::string_view program_dir, const Setup3Dat& value) {
  write_settings(dos, program_dir, kSetup3Dat, kSetup3Layout, value);
}

Setup4Dat read_setup4_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kSetup4Dat, kSetup4Layout);
}
void write_setup4_dat(Dos& dos, std::string_view program_dir, const Setup4Dat& value) {
  write_settings(dos, program_dir, kSetup4Dat, kSetup4Layout, value);
}

Setup5Dat read_setup5_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kSetup5Dat, kSetup5Layout);
}
void write_setup5_dat(Dos& dos, std::string_view program_dir, const Setup5Dat& value) {
  write_settings(dos, program_dir, kSetup5Dat, kSetup5Layout, value);
}

Setup6Dat read_setup6_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kSetup6Dat, kSetup6Layout);
}
void write_setup6_dat(Dos& dos, std::string_view program_dir, const Setup6Dat& value) {
  write_settings(dos, program_dir, kSetup6Dat, kSetup6Layout, value);
}

Setup7Dat read_setup7_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kSetup7Dat, kSetup7Layout);
}
void write_setup7_dat(Dos& dos, std::string_view program_dir, const Setup7Dat& value) {
  write_settings(dos, program_dir, kSetup7Dat, kSetup7Layout, value);
}

Setup8Dat read_setup8_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kSetup8Dat, kSetup8Layout);
}
void write_setup8_dat(Dos& dos, std::string_view program_dir, const Setup8Dat& value) {
  write_settings(dos, program_dir, kSetup8Dat, kSetup8Layout, value);
}

Setup9Dat read_setup9_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kSetup9Dat, kSetup9Layout);
}
void write_setup9_dat(Dos& dos, std::string_view program_dir, const Setup9Dat& value) {
  write_settings(dos, program_dir, kSetup9Dat, kSetup9Layout, value);
}

ExtOptsDat read_extopts_dat(Dos& dos, std::string_view program_dir) {
  return read_settings(dos, program_dir, kExtOptsDat, kExtOptsLayout);
}
// spare1 and spare2 survive only if the value written is one that was read before.
void write_extopts_dat(Dos& dos, std::string_view program_dir, const ExtOptsDat& value) {
  write_settings(dos, program_dir, kExtOptsDat, kExtOptsLayout, value);
}

std::int16_t read_kp_dat(Dos& dos, std::string_view program_dir) {
  return decode_int(read_record1(dos, dos_file_in(program_dir, kKpDat), 2));
}
void write_kp_dat(Dos& dos, std::string_view program_dir, std::int16_t value) {
  write_record1(dos, dos_file_in(program_dir, kKpDat), encode_int(value));
}

std::int16_t read_kp1_dat(Dos& dos) {
  // The stored value is reduced to 0 or 1 on reading, not on writing: after write_kp1_dat with 2,
  // this returns 0.
  return decode_int(read_record1_if_there(dos, kKp1Dat, 2)) == 1 ? 1 : 0;
}
void write_kp1_dat(Dos& dos, std::int16_t value) {
  write_record1(dos, kKp1Dat, encode_int(value));
}

std::int16_t read_x87_dat(Dos& dos, std::string_view program_dir) {
  return decode_int(read_record1(dos, dos_file_in(program_dir, kX87Dat), 2));
}
void write_x87_dat(Dos& dos, std::string_view program_dir, std::int16_t value) {
  write_record1(dos, dos_file_in(program_dir, kX87Dat), encode_int(value));
}

void write_marker(Dos& dos, std::string_view program_dir, std::string_view name) {
  // The name is checked before anything is opened, so a refused name leaves no file behind.
  write_record1(dos, dos_file_in(program_dir, checked_file_name(name)), encode_int(0));
}

// --- drive files and line tables -----------------------------------------------------------

std::string read_text_record(Dos& dos, std::string_view program_dir, std::string_view name,
                             int record_bytes, std::int64_t record) {
  // Both checks come before the open, which would create a missing file even for a request that
  // cannot be met. This one also protects the cast to size_t below, where a negative length would
  // turn into a huge one.
  if (record_bytes < 1) throw DosError(ErrorCode::BadRecordNumber, "record length");
  // Records count from 1. With 13-byte records, record 3 starts at byte 26.
  if (record < 1) throw DosError(ErrorCode::BadRecordNumber);
  auto file =
      dos.open(dos_file_in(program_dir, checked_file_name(name)), OpenMode::Random, record_bytes);
  const std::string bytes = file->read_record(record);
  // The reader fills up a record that comes back short with zero bytes, so the result has
  // record_bytes characters.
  return RecordReader(bytes).text(static_cast<std::size_t>(record_bytes));
}

void write_text_record(Dos& dos, std::string_view program_dir, std::string_view name,
                       int record_bytes, std::int64_t record, std::string_view text) {
  if (record_bytes < 1) throw DosError(ErrorCode::BadRecordNumber, "record length");
  if (record < 1) throw DosError(ErrorCode::BadRecordNumber);
  auto file =
      dos.open(dos_file_in(program_dir, checked_file_name(name)), OpenMode::Random, record_bytes);
  // The text is brought to exactly one record's width, so a long one cannot run into the next
  // record and a short one leaves no remains of the old text.
  file->write_record(record, pad_text(text, static_cast<std::size_t>(record_bytes)));
}

std::vector<std::string> read_lines(Dos& dos, std::string_view program_dir, std::string_view name,
                                    std::size_t max_lines) {
  // Input mode does not create a missing file, so the open fails instead, even when max_lines is
  // 0.
  auto file = dos.open(dos_file_in(program_dir, checked_file_name(name)), OpenMode::Input);
  std::vector<std::string> lines;
  while (lines.size() < max_lines && !file->eof()) lines.push_back(file->read_line());
  return lines;
}

void write_lines(Dos& dos, std::string_view program_dir, std::string_view name,
                 const std::vector<std::string>& lines, std::size_t n) {
  // Output mode empties the file at once, so n = 0 or an empty table leaves a file with no lines.
  auto file = dos.open(dos_file_in(program_dir, checked_file_name(name)), OpenMode::Output);
  for (std::size_t i = 0; i < n && i < lines.size(); ++i) file->write_line(lines[i]);
}

}  // namespace kp
