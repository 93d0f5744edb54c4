// The program search of the interpreter and the shell.
#include "platform/dos/program_search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/core/dos_path.h"
#include "platform/core/errors.h"
#include "platform/dos/dos.h"

namespace kp {
namespace fs = std::filesystem;

namespace {

// With '/' refused, the name joined to a folder stays directly inside it, and the ban on a leading
// '.' also rules out "." and "..". The ranges are plain ASCII, so accented letters fail whatever
// the locale.
bool plain_host_name(std::string_view name) {
  if (name.empty() || name[0] == '.' || name[0] == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '+';
    if (!ok) return false;
  }
  return true;
}

struct Candidate {
  std::string file;  // the name to look for in each directory
  ProgramKind kind;
};

// The names a command name may be, in the order they are tried in each directory.
std::vector<Candidate> candidates(std::string_view file, bool host_files) {
  const std::string upper = dos_upper(file);
  const auto dot = upper.find('.');
  // A name such as ".BAT" has no base name, so no DOS file is tried for it.
  if (dot == 0) return {};
  if (dot == std::string::npos) {
    std::vector<Candidate> out{{upper + ".COM", ProgramKind::Dos},
                               {upper + ".EXE", ProgramKind::Dos},
                               {upper + ".BAT", ProgramKind::Batch}};
    if (host_files) out.push_back({upper, ProgramKind::HostFile});
    return out;
  }
  // The extension runs from the first dot: "A.B.COM" has "B.COM", which is no DOS program
  // extension, so it can only be a host file.
  const std::string_view ext = std::string_view(upper).substr(dot + 1);
  if (ext == "COM" || ext == "EXE") return {{upper, ProgramKind::Dos}};
  if (ext == "BAT") return {{upper, ProgramKind::Batch}};
  if (host_files) return {{upper, ProgramKind::HostFile}};
  return {};
}

// The directories searched: the one the name gives, else the current one and the PATH.
std::vector<std::string> search_dirs(std::string_view dir, std::string_view dos_search_path) {
  if (!dir.empty()) return {std::string(dir)};
  std::vector<std::string> dirs{""};
  while (true) {
    const auto semi = dos_search_path.find(';');
    const std::string_view entry = trim_blanks(dos_search_path.substr(0, semi));
    // Empty entries, as in "C:\DOS;;C:\BIN" or after a final ';', are dropped; an empty string in
    // this list stands for the current directory, already first.
    if (!entry.empty()) dirs.emplace_back(entry);
    // Must come before the removal below: npos + 1 wraps to 0, which would remove nothing and
    // repeat the last entry forever.
    if (semi == std::string_view::npos) break;
    dos_search_path.remove_prefix(semi + 1);
  }
  return dirs;
}

bool runnable_host_file(const fs::path& file) {
  return host_executable_kind(file) != HostExecutable::None && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_host_program(std::string_view name, std::string_view host_path) {
  if (!plain_host_name(name)) return std::nullopt;
  while (true) {
    const std::size_t colon = host_path.find(':');
    const std::string_view dir = host_path.substr(0, colon);
    // An empty entry would mean the host's current directory, which is inside the DOS
    // world: only absolute folders are searched.
    if (!dir.empty() && dir[0] == '/') {
      const fs::path candidate = fs::path(dir) / name;
      struct stat st {};
      // stat follows links, so a link to a regular file counts. The file type is tested because a
      // directory can pass the X_OK test too.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    host_path.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

namespace {

// Created on first use with the defaults, so host programs are off until set_host_programs() is
// called.
HostPrograms& host_setting() {
  static HostPrograms host;
  return host;
}

}  // namespace

void set_host_programs(HostPrograms host) {
  // Assigns into the object that host_programs() returns by reference, so a reference taken
  // earlier shows the new setting.
  host_setting() = std::move(host);
}

const HostPrograms& host_programs() {
  return host_setting();
}

std::string host_search_path() {
  const char* path = std::getenv("PATH");
  // Only an unset PATH gets the default; one set to nothing stays empty, and find_host_program()
  // then finds nothing.
  return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

HostPrograms host_programs_of_process(bool allowed) {
  return HostPrograms{allowed, host_search_path()};
}

std::optional<FoundProgram> find_program(Dos& dos, std::string_view name,
                                         std::string_view dos_search_path,
                                         const HostPrograms& host) {
  if (name.empty() || has_wildcards(name)) return std::nullopt;
  const std::string_view dir = dos_dir_part(name);
  const std::string_view file = name.substr(dir.size());
  // A name that ends with its directory part, leaving no file name, starts nothing.
  if (file.empty()) return std::nullopt;

  const std::vector<Candidate> tried = candidates(file, host.allowed);
  if (!tried.empty()) {
    // The directory is the outer loop, so TOOL.BAT in the current directory wins over TOOL.COM
    // further along the PATH.
    for (const std::string& d : search_dirs(dir, dos_search_path)) {
      for (const Candidate& candidate : tried) {
        // The try covers one candidate: after a DosError the next name in the same directory still
        // gets its turn.
        try {
          const auto entry = dos.find_first(join_dos_path(d, candidate.file), 0);
          if (!entry) continue;
          FoundProgram found{candidate.kind, dos.full_path(join_dos_path(d, entry->name)), {}};
          found.host_file = dos.host_path(found.name);
          // The name alone does not make a host file a program; one that fails this test is passed
          // over and the search goes on.
          if (found.kind == ProgramKind::HostFile && !runnable_host_file(found.host_file)) continue;
          return found;
        } catch (const DosError&) {
          // An unreadable or refused directory is skipped, as DOS skips a bad PATH entry.
        }
      }
    }
  }
  if (!host.allowed) return std::nullopt;
  // The directory part no longer counts here: C:\BIN\LS, if not found there, is looked up as "ls"
  // on the host PATH.
  const std::string tool = dos_lower(file);
  if (auto path = find_host_program(tool, host.search_path))
    return FoundProgram{ProgramKind::HostTool, tool, std::move(*path)};
  return std::nullopt;
}

}  // namespace kp
