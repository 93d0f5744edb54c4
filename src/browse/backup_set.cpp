// The backup selection and NAME.SET.
#include "browse/backup_set.h"

#include <algorithm>

#include "data/file_commit.h"
#include "data/record_codec.h"
#include "platform/core/dos_path.h"
#include "platform/dos/dos.h"

namespace kp {

bool toggle_backup_path(std::vector<std::string>& selection, std::string_view path) {
  const auto it = std::find(selection.begin(), selection.end(), path);
  if (it != selection.end()) {
    selection.erase(it);
    return false;
  }
  if (static_cast<int>(selection.size()) >= kMaxBackupPaths) return false;
  selection.emplace_back(path);
  return true;
}

std::optional<std::string> backup_set_file_name(std::string_view typed) {
  std::string name = trim(typed);
  if (name.empty()) name = kDefaultBackupSet;
  // A longer answer names the set by its first 8 characters.
  name = trim_right(name.substr(0, kBackupSetNameMax));
  if (name.find('.') != std::string::npos) return std::nullopt;
  const std::string file = dos_upper(name) + ".SET";
  try {
    if (check_dos_name(file) != file) return std::nullopt;
  } catch (const DosError&) {
    return std::nullopt;
  }
  if (dos_device(dos_upper(name)) != DosDevice::None) return std::nullopt;
  return file;
}

std::string backup_set_line(std::string_view path) {
  std::string line(path);
  if (line.empty() || line.back() != '\\') line += '\\';
  return line + "*.*";
}

void write_backup_set(Dos& dos, std::string_view program_dir, std::string_view file_name,
                      const std::vector<std::string>& selection) {
  std::string text;
  for (const std::string& path : selection) text += backup_set_line(path) + "\r\n";
  // Written whole: a program killed on the way leaves the old set or the new one.
  commit_file(dos, program_dir, file_name, text);
}

}  // namespace kp
