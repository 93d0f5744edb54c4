// Drive detection and drives.kp.
#include "browse/drive_list.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "data/file_commit.h"
#include "data/record_codec.h"
#include "platform/dos/dos.h"

namespace kp {

bool drive_present(Dos& dos, char drive) {
  if (!dos.drive_mapped(drive)) return false;
  const std::string pattern = std::string(1, drive) + ":\\*.*";
  constexpr std::array<std::uint8_t, 6> kMasks{0,           kAttrHidden,    kAttrSystem,
                                               kAttrVolume, kAttrDirectory, 0};
  for (const std::uint8_t mask : kMasks) {
    try {
      if (dos.find_first(pattern, mask)) return true;
    } catch (const DosError& e) {
      // A drive that is not ready or cannot be read has nothing to choose from.
      if (e.code() == ErrorCode::DiskNotReady || e.code() == ErrorCode::DeviceUnavailable)
        return false;
    }
  }
  return false;
}

std::vector<char> detect_drives(Dos& dos) {
  std::vector<char> drives;
  for (char d = 'A'; d <= 'Z'; ++d)
    if (drive_present(dos, d)) drives.push_back(d);
  return drives;
}

std::optional<std::vector<char>> read_drives_file(Dos& dos, std::string_view program_dir) {
  const std::string path = dos_file_in(program_dir, kDrivesFile);
  if (!dos.exists(path)) return std::nullopt;
  const auto file = dos.open(path, OpenMode::Random, kDrivesRecordBytes);
  const std::int64_t records = file->length() / kDrivesRecordBytes;
  const std::int64_t count =
      std::clamp<std::int64_t>(text_number(file->read_record(1)), 0, kMaxDrives);
  std::vector<char> drives;
  for (std::int64_t r = 2; r <= count + 1 && r <= records; ++r) {
    const std::string letter = upper_cp437(trim(file->read_record(r)));
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') break;
    drives.push_back(letter[0]);
  }
  std::sort(drives.begin(), drives.end());
  drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
  return drives;
}

void write_drives_file(Dos& dos, std::string_view program_dir, const std::vector<char>& drives) {
  std::string count = std::to_string(drives.size());
  if (count.size() < 2) count.insert(0, 1, ' ');
  std::string bytes = count;
  for (const char d : drives) bytes += std::string(1, d) + " ";
  // Written whole: a shorter list must not keep the letters of a longer one, and a
  // program killed on the way leaves the old list or the new one.
  commit_file(dos, program_dir, kDrivesFile, bytes);
  // Last, so a list whose map was not written after it is made again rather than trusted.
  dos.open(dos_file_in(program_dir, kDriveMapFile), OpenMode::Output)
      ->write_line(mapped_letters(dos));
}

std::string mapped_letters(Dos& dos) {
  std::string letters;
  for (char d = 'A'; d <= 'Z'; ++d)
    if (dos.drive_mapped(d)) letters += d;
  return letters;
}

bool drives_file_fits_map(Dos& dos, std::string_view program_dir) {
  const std::string path = dos_file_in(program_dir, kDriveMapFile);
  if (!dos.exists(path)) return false;
  const auto file = dos.open(path, OpenMode::Input);
  return !file->eof() && trim(file->read_line()) == mapped_letters(dos);
}

}  // namespace kp
