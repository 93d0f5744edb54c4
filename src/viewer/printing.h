// Printing the viewer's lines on the first parallel printer, page by page with a header
// line on each page, in normal or compressed print, for the three printer types: 1
// generic dot matrix (plain text), 2 Epson LQ (ESC/P), 3 HP LaserJet (PCL). Type 1 has
// no compressed print: asking for it sends nothing.
//
// A printer fault anywhere in a job (the start and end sequences, any line, the end of
// a print command's job) stops the job at once; print_text then shows the printer error
// on row 24 with a beep, and the fault's reason on row 23, and waits for Enter. Nothing is
// retried.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/text_lines.h"

namespace kp {

class Printer;
class Dos;
struct ScreenEnv;

enum class PrintMode { Normal = 0, Compressed = 1 };

// One row of the page table. The start sequences go out once before the first page, the
// end sequences once after the last, each as one printed line (followed by CR LF); the
// feed target pads the last page.
struct PageLayout {
  std::vector<std::string_view> start;
  int blank_after_header = 0;
  int text_lines = 0;
  int blank_after_text = 0;
  int feed_target = 0;
  std::vector<std::string_view> end;
};

// The layout of a printer type (a type other than 2 or 3 prints as type 1) and mode;
// nullopt when that pair prints nothing.
std::optional<PageLayout> page_layout(int printer_type, PrintMode mode);

// The header line of a page: the name cut or padded to 27 characters after two spaces,
// so the date (MM-DD-YYYY) always starts in column 30, then the time and the page.
std::string page_header(std::string_view name, std::string_view date, std::string_view time,
                        int page);

// Sends the lines as a print job (date and time from the DOS clock, read for each page's
// header). A fault: DosError from the printer (DeviceFault, DeviceIoError); a missing
// printer is DeviceFault.
void print_lines(Printer* printer, Dos& dos, int printer_type, PrintMode mode,
                 std::string_view name, const LineSource& lines);

// print_lines on the screen's devices with the printer type of `env`; a fault shows the
// printer error prompt and returns after Enter. The caller redraws its screen.
void print_text(ScreenEnv& env, PrintMode mode, std::string_view name, const LineSource& lines);

// The prompt alone: colours 12 on 1, a beep, row 24 blanked from column 2, the message
// at column 13, then a line read up to Enter (what was typed is not used). A reason, when
// given, stands on row 23 in the same colours.
void show_printer_error(ScreenEnv& env, std::string_view reason = {});

}  // namespace kp
