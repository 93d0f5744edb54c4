// The archivers of the DOS world (PKZIP, PKUNZIP, LHA) as small programs of the machine
// that take the DOS command lines the backup screen writes and do the work with the
// host's tools: Info-ZIP's zip and unzip and lhasa. Every DOS path goes through the
// machine's drive map (the DOS services), so an archiver reads and writes only inside
// the machine's drives; formatting and wiping empty the target floppy's folder (drives
// A: and B:) and are refused for any other drive.
//
// Command lines taken:
//   PKZIP archive[.ZIP] [-r] [-P] [-e0|-es|-ef|-en|-ex] [-&[f|u][l]|-&w] [-&v] [@list] [pattern...]
//   PKUNZIP archive[.ZIP] (wildcards allowed) [-D] [-O] [target] [member...]
//   LHA x|e archive[.LZH] [target] [member...]
// The target ends in a backslash or a colon ("C:\OUT\", "A:"), has a drive ("C:\OUT"),
// or is the first name after the archive that names a directory ("OUT").
// A list file holds one file pattern a line ("C:\DOS\*.*").
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

class Dos;
class Screen;

// A command line or a situation the archiver refuses, with the message for the user.
class ArchiverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ZipCommand {
  std::string archive;                  // as written, ".ZIP" added when it has no extension
  std::vector<std::string> list_files;  // the names after "@"
  std::vector<std::string> patterns;    // file patterns on the line
  bool recurse = false;                 // -r
  bool store_paths = false;             // -P (or -p)
  int level = 6;                        // zip's level: -ex 9, -en 6, -ef 3, -es 1, -e0 0
  bool quick_format = false;            // -&f
  bool unconditional_format = false;    // -&u
  bool low_density = false;             // l after f or u
  bool wipe = false;                    // -&w
  bool verify = false;                  // -&v
  bool empties_target() const { return quick_format || unconditional_format || wipe; }
};
ZipCommand parse_pkzip_args(const std::vector<std::string>& args);

struct UnzipCommand {
  std::string archive;  // may hold wildcards; ".ZIP" added when it has no extension
  std::string target;   // empty: the current directory
  std::vector<std::string> members;
  bool directories = false;  // -D: the stored directories are made
  bool overwrite = false;    // -O: existing files are replaced without asking
};
UnzipCommand parse_pkunzip_args(const std::vector<std::string>& args);

struct LhaCommand {
  bool keep_paths = true;  // x; e drops the stored directories
  std::string archive;     // ".LZH" added when it has no extension
  std::string target;      // empty: the current directory
  std::vector<std::string> members;
};
LhaCommand parse_lha_args(const std::vector<std::string>& args);

// One run of a host tool.
struct ToolRun {
  std::vector<std::string> argv;  // argv[0] the tool's name, looked up on the host PATH
  std::filesystem::path cwd;      // empty: this process's
  std::string input;              // written to its standard input (closed after)
  // When set, the tool's standard output and error come here instead of the terminal:
  // whole lines with their line ends ('\n' or '\r'), a line still open once the tool
  // pauses (a question), and a line end after the tool when its last line had none. The
  // tool then runs in a session of its own, without a terminal, and its standard input
  // (without `input`) is at its end.
  std::function<void(std::string_view)> output;
  // When set, asked about every 100 ms while the tool runs: true interrupts it (SIGINT to
  // its session, as the interrupt key would).
  std::function<bool()> stop;
};
// Runs a host tool and waits: its exit status (128 + signal when a signal ended it).
using ToolRunner = std::function<int(const ToolRun&)>;
int run_tool(const ToolRun& run);

// The host program of a name on a PATH text ("/usr/bin:/bin"), if it is there.
std::optional<std::filesystem::path> find_host_tool(std::string_view name,
                                                    std::string_view path_text);

// The files a file pattern names inside the machine, relative to its drive's
// folder (host names, "/"-separated), directories first when `recurse`: the files of
// the directory matching the pattern's last name ("*.*" for a directory or an
// ending backslash), and with `recurse` those of every directory below. Hidden entries
// (names starting with a dot) and links are left out, as DOS does not see them.
struct PatternFiles {
  char drive = 0;
  std::filesystem::path drive_root;  // the drive's host folder
  std::vector<std::string> files;
  std::vector<std::string> directories;  // with `recurse`: every directory walked
};
PatternFiles files_of_pattern(Dos& dos, std::string_view pattern, bool recurse);

// The host folders of the machine's drives, to show a tool's text in DOS terms.
struct DriveFolders {
  std::vector<std::pair<std::string, char>> roots;  // host folder (no ending '/'), drive
};
DriveFolders drive_folders(Dos& dos);

// A host tool's text (UTF-8, with single bytes of names stored by old PC archivers) in
// the PC's character set: a UTF-8 character becomes the code showing it ('?' when the PC
// has none), a C1 control (U+0080-U+009F) and a byte that is no part of a UTF-8
// character the PC character of that code. Control bytes below 0x20 stay as they are:
// the console shows them as the PC does.
std::string tool_text_to_cp437(std::string_view text);

// A piece of a host tool's text in the PC's character set, with every host path inside
// a drive's folder shown as its DOS path ("/m/drive_a/X.ZIP" -> "A:\X.ZIP"), any other
// absolute host path as "(host file)", and the names the tool prints relative to its
// folder ("inflating: DATA/A.TXT", "adding: DATA/A.TXT") below `base`, a DOS directory
// ("C:\OUT").
std::string dos_view_of_tool_text(std::string_view text, const DriveFolders& folders,
                                  std::string_view base);

// Where the programs' own messages go, a line at a time (without the line end), in the
// PC's character set.
using Say = std::function<void(std::string_view)>;
// Asks the user a question (PC characters, no line end) and gives the answer: one of
// `answers` (upper-case letters), or 0 when nobody can answer.
using Ask = std::function<char(std::string_view question, std::string_view answers)>;

// Shows a line of PC text at the console's cursor, with a line end after it: TAB and
// BS act as on the console, every other byte (ESC and the other control codes too) is
// the PC's glyph of that code.
void show_console_line(Screen& screen, std::string_view text, bool line_end = true);

// The programs' whole work, for the mains and the tests: the messages go to `say`, the
// tools run through `runner`, `host_path_text` is where the tools are looked for, `ask`
// (may be empty: nobody answers) asks whether an existing file is replaced. The exit
// status: 0 done, 1 refused or failed (the message says why), 2 the host tool is
// missing.
//
// PKUNZIP and LHA let their tool unpack each archive into a fresh folder of its own
// inside the target directory, and move in from there only regular files and
// directories, through no link: a link, a hard link, a device or a name that is already
// there as the other kind is refused with a message naming it, so no archive (nor the
// one after it) writes outside the target drive's folder. The folder is removed after
// each archive; one a killed run left behind is removed by the next unpacking there.
int pkzip_main(Dos& dos, const std::vector<std::string>& args, const Say& say,
               const ToolRunner& runner, std::string_view host_path_text, const Ask& ask = {});
int pkunzip_main(Dos& dos, const std::vector<std::string>& args, const Say& say,
                 const ToolRunner& runner, std::string_view host_path_text, const Ask& ask = {});
int lha_main(Dos& dos, const std::vector<std::string>& args, const Say& say,
             const ToolRunner& runner, std::string_view host_path_text, const Ask& ask = {});

// What a missing host tool's message says.
std::string missing_tool_message(std::string_view program, std::string_view tool,
                                 std::string_view package);

// The start of a main: the PC attached as for every program of the system (outside a
// running machine it says how to start the system and ends with status 2), the work,
// the messages on the PC's console and the questions answered on its keyboard.
using ArchiverWork = int (*)(Dos&, const std::vector<std::string>&, const Say&, const ToolRunner&,
                             std::string_view, const Ask&);
int archiver_program(std::string_view program, int argc, char** argv, ArchiverWork work);

}  // namespace kp
