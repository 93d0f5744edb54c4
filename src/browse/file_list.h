// The file list of one directory (the browser's third screen) apart from its drawing: the
// plain files it lists, their order and colours, the cursor over pages of three columns
// of 20, and what taking a name does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "browse/file_browser.h"
#include "ui/paged_list.h"
#include "ui/palette.h"

namespace kp {

class Dos;

inline constexpr int kMaxListedFiles = 1000;
inline constexpr int kFileRows = 20;
inline constexpr int kFileColumns = 3;
inline constexpr int kFilesPerPage = kFileRows * kFileColumns;

// The plain files (no directories, hidden or system entries) matching `pattern` in the DOS
// directory `dir` ("C:" or "C:\DOS"), at most `limit`, upper case, in the order the
// listing gives, then sorted by the one sort of the system. A directory that cannot be
// read lists nothing.
std::vector<std::string> list_plain_files(Dos& dos, std::string_view dir,
                                          std::string_view pattern = "*.*",
                                          int limit = kMaxListedFiles);

// The colour table entry a name is shown in: 15, 14 for COM and EXE, 10 for BAT, 11 for a
// name beginning CONFIG or AUTOEXEC (later rules win).
Entry file_colour(std::string_view name);

// What taking a name does: EXE, COM and BAT (its last three letters) are programs, and so
// is any other file that is an executable host file where host programs are allowed
// (`host_executable`: a script or an ELF file with the execute permission, which the
// program search runs under its own name); in the modes but run/view a name beginning
// CONFIG or AUTOEXEC is taken as a boot file; any other name is viewed.
enum class TakeKind { Program, BootFile, View };
TakeKind take_kind(BrowseMode mode, std::string_view name, bool host_executable = false);

// Whether the file `name` of the DOS directory `dir` starts as a host program of its own
// under this program's host program setting (platform/dos/program_search.h).
bool runs_as_host_program(Dos& dos, std::string_view dir, std::string_view name);

// The file name of a mode-0 result: the name itself, or "**." and the extension of a boot
// file AUTOEXEC.xxx or CONFIG.xxx.
std::string item_file_name(std::string_view name);

// The chosen name of a file list, a paged list of three columns: page p from 1, position
// 1-60 within it (down the first column, then the next). The number of pages is
// files / 60 + 1, so an exact multiple of 60 files has an empty last page.
class FileCursor {
 public:
  explicit FileCursor(int files) : list_(files, kFilesPerPage, files / kFilesPerPage + 1) {}

  int files() const { return list_.items(); }
  int pages() const { return list_.pages(); }
  int page() const { return list_.page(); }
  int position() const { return list_.bar(); }
  // The file's index (0-based), or -1 when the position holds no name (an empty page).
  int index() const;
  // Names on the current page.
  int on_page() const;

  void down();
  void up();
  void right();
  void left();
  void page_down();
  void page_up();
  // Chooses the name at a position of the page; false when none stands there.
  bool choose(int position);
  void first_page() { list_.set_page(1); }

 private:
  PagedList list_;
};

}  // namespace kp
