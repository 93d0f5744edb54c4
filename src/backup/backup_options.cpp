// The backup screen's options and the command lines they make.
#include "backup/backup_options.h"

#include <vector>

#include "data/record_codec.h"
#include "platform/core/dos_path.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "ui/prompt.h"

namespace kp {

namespace {

// The flag behind an option, of const and changeable options alike.
template <class Options>
auto& flag(Options& options, BackupOption option) {
  // Paths leaves the switch for the return below, so the function ends in a return whatever value
  // it gets. Every branch must return the same type, because auto& is deduced once: bool& for
  // changeable options, const bool& for const ones.
  switch (option) {
    case BackupOption::QuickFormat:
      return options.quick_format;
    case BackupOption::UnconditionalFormat:
      return options.unconditional_format;
    case BackupOption::LowDensity:
      return options.low_density;
    case BackupOption::Wipe:
      return options.wipe;
    case BackupOption::Verify:
      return options.verify;
    case BackupOption::Subdirs:
      return options.subdirs;
    case BackupOption::Paths:
      break;
  }
  return options.paths;
}

// These are the same four options that set_target switches off when the target leaves the
// floppies; the two lists have to agree.
bool is_floppy_option(BackupOption option) {
  return option == BackupOption::QuickFormat || option == BackupOption::UnconditionalFormat ||
         option == BackupOption::LowDensity || option == BackupOption::Wipe;
}

std::string upper_trimmed(std::string_view answer) {
  return upper_cp437(trim(answer));
}

// "X:\" for a short answer, else the answer with a backslash at its end.
std::string drive_or_path(const std::string& text) {
  // The text must not be empty, since its first character is read; target_from_answer turns empty
  // answers away before the call. "B" and "B:" both give "B:\", and "C:\SAVE" gives "C:\SAVE\".
  if (text.size() < 3) return std::string(1, text[0]) + ":\\";
  return text.back() == '\\' ? text : text + "\\";
}

// The format-or-wipe part of the backup command.
std::string format_switch(const BackupOptions& options) {
  // Wipe comes before both formats and the unconditional format before the quick one, so at most
  // one of the three reaches the command even if several flags are set.
  if (options.wipe) return " -&w";
  std::string part;
  if (options.unconditional_format)
    part = " -&u";
  else if (options.quick_format)
    part = " -&f";
  // Low density only qualifies a format (" -&fl", " -&ul"); on its own it writes no switch.
  if (!part.empty() && options.low_density) part += "l";
  return part;
}

}  // namespace

bool backup_empties_target(const BackupOptions& options) {
  // Asking format_switch keeps this answer in step with the command: whatever writes an emptying
  // switch there also counts here, and low density alone does not.
  return target_is_floppy(options) && !format_switch(options).empty();
}

std::size_t files_on_drive(Dos& dos, char drive) {
  std::size_t files = 0;
  // The directories still to be read wait in this list instead of being searched recursively:
  // find_next takes no argument naming a search, so each search runs to its end before the next
  // one starts.
  std::vector<std::string> dirs = {std::string(1, drive) + ":"};
  while (!dirs.empty()) {
    // The name is moved out before the entry is removed, as the pushes below may reallocate the
    // list while the name is still in use.
    const std::string dir = std::move(dirs.back());
    dirs.pop_back();
    // The try block covers one directory, so a failure ends only that directory's search; the
    // files counted so far stay counted and the waiting directories are still read.
    try {
      for (auto e = dos.find_first(dir + "\\*.*", kAttrHidden | kAttrSystem | kAttrDirectory); e;
           e = dos.find_next()) {
        // Following these two entries would lead back to directories already walked, and the loop
        // would not end.
        if (e->name == "." || e->name == "..") continue;
        if (e->attr & kAttrDirectory)
          dirs.push_back(dir + "\\" + e->name);
        else
          ++files;
      }
    } catch (const DosError&) {
      // a drive or directory that cannot be read holds nothing to count
    }
  }
  return files;
}

std::string erase_warning(const BackupOptions& options, std::size_t files) {
  if (!backup_empties_target(options)) return {};
  return std::string(options.wipe ? "WIPE" : "FORMAT") + " ERASES ALL " + std::to_string(files) +
         (files == 1 ? " FILE" : " FILES") + " ON " + options.target.substr(0, 2);
}

BackupOptions default_backup_options(char floppy_drive) {
  BackupOptions options;
  const char drive = upper_cp437(floppy_drive) == 'B' ? 'B' : 'A';
  options.target = std::string(1, drive) + ":\\";
  return options;
}

bool option_on(const BackupOptions& options, BackupOption option) {
  return flag(options, option);
}

bool target_is_floppy(const BackupOptions& options) {
  const char drive = options.target.empty() ? '\0' : upper_cp437(options.target[0]);
  return drive == 'A' || drive == 'B';
}

void toggle_option(BackupOptions& options, BackupOption option) {
  if (is_floppy_option(option) && !target_is_floppy(options)) return;
  bool& value = flag(options, option);
  value = !value;
  // Switching an option off touches no other, so wipe and both formats can all be off together.
  // Only switching one on clears its rivals.
  if (!value) return;
  switch (option) {
    case BackupOption::QuickFormat:
      options.unconditional_format = false;
      options.wipe = false;
      break;
    case BackupOption::UnconditionalFormat:
      options.quick_format = false;
      options.wipe = false;
      break;
    case BackupOption::Wipe:
      options.quick_format = false;
      options.unconditional_format = false;
      break;
    default:
      break;
  }
}

std::string_view compression_switch(int compression) {
  switch (compression) {
    case 1:
      return " -ex";
    case 3:
      return " -ef";
    case 4:
      return " -es";
    case 5:
      return " -e0";
    default:
      return " -en";
  }
}

std::string backup_command(const BackupOptions& options, std::string_view set_file) {
  // The target has to end in its backslash already, as nothing is put between it and the name. The
  // default options give "PKZIP A:\KPBACKUP.ZIP -r -&w -en -P @" followed by the set file. The
  // format or wipe switch is written without a look at the drive, which relies on set_target and
  // toggle_option keeping those flags off elsewhere.
  std::string command = "PKZIP " + options.target + options.zip_name + ".ZIP";
  if (options.subdirs) command += " -r";
  command += format_switch(options);
  if (options.verify) command += " -&v";
  command += compression_switch(options.compression);
  if (options.paths) command += " -P";
  command += " @";
  command += set_file;
  return command;
}

std::string restore_command(std::string_view source, std::string_view target) {
  return "PKUNZIP " + std::string(source) + "*.ZIP -D " + std::string(target);
}

std::string unzip_command(std::string_view source, std::string_view archive,
                          std::string_view destination) {
  // Source and archive are joined as given, whereas lha_command puts unpack_separator between
  // them.
  return "PKUNZIP " + std::string(source) + std::string(archive) + " -D " +
         std::string(destination);
}

std::string_view unpack_separator(std::string_view source) {
  return source.size() < 3 ? "\\" : "";
}

std::string lha_command(std::string_view source, std::string_view archive,
                        std::string_view destination) {
  return "lha x " + std::string(source) + std::string(unpack_separator(source)) +
         std::string(archive) + " " + std::string(destination);
}

std::optional<std::string> target_from_answer(std::string_view answer) {
  const std::string text = upper_trimmed(answer);
  if (text.empty()) return std::nullopt;
  return drive_or_path(text);
}

std::optional<std::string> restore_source_from_answer(std::string_view answer) {
  return target_from_answer(answer);
}

std::optional<std::string> unpack_source_from_answer(std::string_view answer) {
  const std::string text = upper_trimmed(answer);
  if (text.empty()) return std::nullopt;
  const std::string source = text + "\\";
  // "A" becomes "A\", which is too short, and so "A:"; "A:" becomes "A:\" and stays. The bare "A:"
  // is the form for which unpack_separator supplies the backslash.
  if (source.size() < 3) return std::string(1, source[0]) + ":";
  return source;
}

std::optional<std::string> unpack_target_from_answer(std::string_view answer) {
  std::string text = upper_trimmed(answer);
  if (text.empty()) return std::nullopt;
  return text;
}

std::string unpack_destination(std::string_view target) {
  if (target.size() < 3) return std::string(1, target.empty() ? 'A' : target[0]) + ":\\";
  // A target typed with its ending backslash ("C:\OUT\", "C:\") keeps just that one.
  if (target.back() == '\\') return std::string(target);
  return std::string(target) + "\\";
}

std::optional<std::string> zip_name_from_answer(std::string_view answer) {
  std::string text = upper_trimmed(answer);
  if (text.empty()) return std::nullopt;
  if (text.size() > kMaxZipNameLength) text.resize(kMaxZipNameLength);
  // The cut can leave a blank at the end, hence the second trim: "MY DISK 1" is cut to "MY DISK "
  // and ends as "MY DISK".
  return trim_right(text);
}

std::optional<int> compression_from_answer(std::string_view answer) {
  const std::int32_t n = answer_number(answer);
  if (n < 1 || n > kCompressionTypes) return std::nullopt;
  return n;
}

void set_target(BackupOptions& options, std::string target) {
  options.target = std::move(target);
  // The new target must be stored before this test. Off the floppies the flags have to be cleared
  // here, because toggle_option then ignores these options and the user could not switch them off.
  // Going back to a floppy does not bring them back, so wipe stays off until it is chosen again.
  if (target_is_floppy(options)) return;
  options.quick_format = false;
  options.unconditional_format = false;
  options.low_density = false;
  options.wipe = false;
}

bool is_usable_dos_path(std::string_view path) {
  if (path.empty()) return false;
  // A drive is a letter and a colon; a colon anywhere else is no DOS path.
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (drive && !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    return false;
  const std::string_view rest = drive ? path.substr(2) : path;
  // A bare drive ("C:"), a root ("C:\") and a lone backslash hold no names to check and are
  // accepted without the parser.
  if (rest.empty() || rest == "\\") return true;
  try {
    // Called only for the error it throws on a bad path; the parsed result is not needed.
    parse_dos_path(path);
  } catch (const DosError&) {
    return false;
  }
  return true;
}

bool is_usable_zip_name(std::string_view name) {
  // A dot is refused because backup_command adds ".ZIP" itself.
  if (name.empty() || name.find('.') != std::string_view::npos) return false;
  try {
    check_dos_name(name);
  } catch (const DosError&) {
    return false;
  }
  return true;
}

std::array<std::string, 4> batch_lines(std::string_view command) {
  return {"@ECHO OFF", "CLS", std::string(command), "PAUSE"};
}

void write_backup_batch(Dos& dos, std::string_view program_dir, std::string_view file,
                        std::string_view command) {
  const std::string path = dos_file_in(program_dir, file);
  try {
    if (dos.exists(path)) dos.kill(path);
  } catch (const DosError&) {
    // An old file that will not go: the write below says what is wrong.
  }
  // Unlike the deletion above, errors from here on are not caught and reach the caller.
  auto out = dos.open(path, OpenMode::Output);
  for (const std::string& line : batch_lines(command)) out->write_line(line);
}

}  // namespace kp
