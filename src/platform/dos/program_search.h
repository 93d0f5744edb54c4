// The one search for the program of a command, shared by the command interpreter (which
// runs it) and the shell (which checks, before it hands over, that the command can
// start). The search goes through the DOS services and the DOS PATH, never around them:
//
// - A name with a DOS program extension (.COM, .EXE, .BAT) is that file; a bare name is
//   tried as .COM, .EXE and .BAT, in that order, in the directory it names, or in the
//   current directory and then along the DOS PATH.
// - When the machine allows host programs, an executable host file of a mapped drive
//   runs under its own name: a bare name (MYPROG) is tried after the DOS extensions in
//   each directory, and a name with another extension (MYPROG.SH) is that file. It must
//   be a host executable (an ELF file or a "#!" script) with the execute permission.
// - Found nowhere in the DOS world, and when host programs are allowed, the last part of
//   the name in lower case may be a program on the host PATH (`ls`, `factor`): how menu
//   items and the prompt start the user's own tools.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/host_executable.h"

namespace kp {

class Dos;

// The host program of a lower-case name on a host PATH (folders separated by ':'): a
// plain name (letters, digits, '-', '_', '.', '+'; not starting with '.' or '-') found as
// an executable regular file in an absolute folder. Nothing when not found.
std::optional<std::filesystem::path> find_host_program(std::string_view name,
                                                       std::string_view host_path);

// Whether host programs may be found (the machine's setting), and the host PATH for them.
struct HostPrograms {
  bool allowed = false;
  std::string search_path;
};
// This process's host PATH, or the plain default "/usr/local/bin:/usr/bin:/bin" when it is
// unset: where host programs and the tools the machine's programs run are looked for.
std::string host_search_path();

// The machine's setting with this process's host PATH.
HostPrograms host_programs_of_process(bool allowed);

// Whether this program's commands and chosen files may be host programs, and the host
// PATH for them. Set once by the program (from the machine settings); until then there
// are none.
void set_host_programs(HostPrograms host);
const HostPrograms& host_programs();

enum class ProgramKind {
  Dos,       // a .COM or .EXE file of the DOS world
  Batch,     // a .BAT file
  HostFile,  // an executable host file of a mapped drive, under its own name
  HostTool,  // a program on the host PATH
};

struct FoundProgram {
  ProgramKind kind = ProgramKind::Dos;
  // The full DOS path ("C:\BIN\TOOL.EXE"); for a HostTool its lower-case name ("ls").
  std::string name;
  std::filesystem::path host_file;
};

// Whether the program is a host program that takes its command line as typed: host tools
// tell "-l" from "-L", while DOS programs read their command line without regard to case.
inline bool is_host_program(ProgramKind kind) {
  return kind == ProgramKind::HostFile || kind == ProgramKind::HostTool;
}

// The program a command name starts (see the file comment). `dos_search_path` is the DOS
// PATH ("C:\DOS;C:\BIN"). Nothing for an empty name, a name with wildcards, or one found
// nowhere.
std::optional<FoundProgram> find_program(Dos& dos, std::string_view name,
                                         std::string_view dos_search_path,
                                         const HostPrograms& host);

}  // namespace kp
