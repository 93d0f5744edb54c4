// Print jobs of the viewer's lines.
#include "viewer/printing.h"

#include <algorithm>

#include "platform/core/errors.h"
#include "platform/dos/dos.h"
#include "platform/peripherals/printer.h"
#include "platform/peripherals/sound.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/message.h"
#include "ui/screen_env.h"

namespace kp {

namespace {

constexpr std::size_t kHeaderNameWidth = 27;
constexpr std::size_t kPrintedLineChars = 80;
constexpr int kErrorRow = 24;
constexpr int kErrorCol = 13;
constexpr int kErrorInk = 12;
constexpr int kErrorPaper = 1;

// Epson ESC/P: reset; condensed mode with 1/8-inch line spacing.
constexpr std::string_view kEpsonReset = "\x1b@";
constexpr std::string_view kEpsonCondensed =
    "\x1b\x0f\x1b"
    "0";
// HP PCL: reset (normal print's start, compressed print's end); compressed pitch,
// 5/48-inch vertical motion, 101-line page, top margin 1 line, letter paper, left margin
// column 2.
constexpr std::string_view kPclReset =
    "\x1b"
    "E";

// The bytes of a job gathered and handed to the printer a few kilobytes at a time, so a
// long text does not cost one printer call per line; a fault in any piece ends the job.
class JobOutput {
 public:
  explicit JobOutput(Printer& printer) : printer_(printer) {}

  void line(std::string_view text) {
    pending_.append(text);
    pending_ += "\r\n";
    if (pending_.size() >= kPieceBytes) flush();
  }
  void blank_lines(int n) {
    for (int i = 0; i < n; ++i) line({});
  }
  void flush() {
    if (pending_.empty()) return;
    printer_.raw(pending_);
    pending_.clear();
  }

 private:
  static constexpr std::size_t kPieceBytes = 8 * 1024;
  Printer& printer_;
  std::string pending_;
};

}  // namespace

std::optional<PageLayout> page_layout(int printer_type, PrintMode mode) {
  const bool compressed = mode == PrintMode::Compressed;
  switch (printer_type) {
    case 2:
      if (compressed) return PageLayout{{kEpsonCondensed}, 2, 77, 8, 84, {kEpsonReset}};
      return PageLayout{{kEpsonReset}, 2, 58, 5, 64, {}};
    case 3:
      if (compressed)
        return PageLayout{
            {"\x1b&k2S", "\x1b&l5C", "\x1b&l101P", "\x1b&l1E", "\x1b&l2A", "\x1b&a2L"},
            2,
            90,
            3,
            93,
            {kPclReset}};
      return PageLayout{{kPclReset}, 2, 55, 2, 58, {}};
    default:
      if (compressed) return std::nullopt;
      return PageLayout{{}, 0, 59, 5, 65, {}};
  }
}

std::string page_header(std::string_view name, std::string_view date, std::string_view time,
                        int page) {
  const std::size_t end = name.find_last_not_of(' ');
  std::string shown(name.substr(0, end == std::string_view::npos ? 0 : end + 1));
  shown.resize(kHeaderNameWidth, ' ');
  return "  " + shown + std::string(date) + "  " + std::string(time) + std::string(21, ' ') +
         "Page " + std::to_string(page);
}

void print_lines(Printer* printer, Dos& dos, int printer_type, PrintMode mode,
                 std::string_view name, const LineSource& lines) {
  const std::optional<PageLayout> layout = page_layout(printer_type, mode);
  if (!layout) return;
  if (printer == nullptr) throw DosError(ErrorCode::DeviceFault, "no printer");
  JobOutput out(*printer);
  for (const std::string_view sequence : layout->start) out.line(sequence);
  const std::size_t count = lines.size();
  std::size_t next = 0;
  int k = 1;  // the text line of the page that is due
  for (int page = 1;; ++page) {
    out.line(page_header(name, dos.date(), dos.time(), page));
    out.blank_lines(layout->blank_after_header);
    for (k = 1; k <= layout->text_lines && next < count; ++k, ++next)
      out.line(lines.line(next).substr(0, kPrintedLineChars));
    // Out of text while line k of this page was due; a text that fills its last page
    // exactly ends on a next page with its header and no text (k = 1).
    if (k <= layout->text_lines) break;
    out.blank_lines(layout->blank_after_text);
  }
  out.blank_lines(std::max(0, layout->feed_target - k));
  for (const std::string_view sequence : layout->end) out.line(sequence);
  out.flush();
  printer->end_job();
}

void show_printer_error(ScreenEnv& env, std::string_view reason) {
  Screen& screen = env.devices.screen;
  screen.color(kErrorInk, kErrorPaper);
  if (env.devices.sound != nullptr) env.devices.sound->beep();
  const std::uint8_t attr = make_attr(kErrorInk, kErrorPaper);
  if (!reason.empty()) {
    // Why the printer failed (a print command's own words, a file's error), on the row
    // above, inside the frame; the viewer redraws its text over it afterwards.
    fill(screen, kErrorRow - 1, 2, 78, ' ', attr);
    put_text(screen, kErrorRow - 1, 3, reason.substr(0, 75), attr);
  }
  fill(screen, kErrorRow, 2, 78, ' ', attr);
  put_prompt(screen, kErrorRow, kErrorCol, kPrinterErrorText, attr);
  // The answer's echo stays inside the frame.
  env.devices.keyboard.read_line(screen, 10);
}

void print_text(ScreenEnv& env, PrintMode mode, std::string_view name, const LineSource& lines) {
  try {
    print_lines(env.devices.printer, env.devices.dos, env.printer_type, mode, name, lines);
  } catch (const DosError& e) {
    show_printer_error(env, e.detail());
  }
}

}  // namespace kp
