// Graphics framebuffer to terminal bytes with half blocks, sending only changed cells.
#include "platform/video/graphics_renderer.h"

#include <array>
#include <limits>

namespace kp {
namespace {

// PC colour order to ANSI order: red and blue swap places, bright forms +8.
constexpr std::array<std::uint8_t, 16> kPcToAnsi = {0, 4,  2,  6,  1, 5,  3,  7,
                                                    8, 12, 10, 14, 9, 13, 11, 15};
// The bytes are written out because the terminal is sent raw UTF-8: three bytes that take up one
// column.
constexpr std::string_view kUpperHalfBlock = "\xE2\x96\x80";  // U+2580 in UTF-8

void append_number(std::string& out, unsigned v) {
  out += std::to_string(v);
}

// The framebuffer range [first, last) that terminal pixel i of n covers in a size of
// `extent` pixels; at least one pixel even when the terminal has more pixels than the mode.
struct Span {
  int first = 0;
  int last = 0;
};
std::vector<Span> spans(int n, int extent) {
  // With n 0 the result is empty and the division below is never reached. The product is taken in
  // 64 bits so that it cannot overflow an int.
  std::vector<Span> s(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Each range ends where the next begins, so shrinking skips no pixel: 320 pixels on 200 give
    // [0,1), [1,3), [3,4) and so on. When enlarging, a and b can be equal and the range is widened
    // to one pixel: 2 pixels on 4 give [0,1), [0,1), [1,2), [1,2).
    const int a = static_cast<int>(static_cast<std::int64_t>(i) * extent / n);
    const int b = static_cast<int>(static_cast<std::int64_t>(i + 1) * extent / n);
    s[static_cast<std::size_t>(i)] = Span{a, b > a ? b : a + 1};
  }
  return s;
}

}  // namespace

GraphicsRenderer::GraphicsRenderer(const Graphics& graphics, TerminalOutput& out,
                                   ColourMode colours)
    : graphics_(graphics), out_(out), colours_(colours) {}

void GraphicsRenderer::force_full_redraw() {
  // Dropping valid_ both gets present_if_changed() past its early return and makes present()
  // ignore the stored frame.
  valid_ = false;
}

void GraphicsRenderer::set_colour_mode(ColourMode colours) {
  // The numbers in frame_ mean something else in another colour mode: 196 is a palette number with
  // 256 colours but a dark blue in truecolour. Comparing across modes could leave cells undrawn.
  if (colours != colours_) valid_ = false;
  colours_ = colours;
}

std::uint32_t GraphicsRenderer::encode(Rgb c) const {
  if (colours_ == ColourMode::TrueColour)
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
  if (colours_ == ColourMode::Colour256) return nearest_colour256({c.r, c.g, c.b});
  int best = 0;
  int best_d = std::numeric_limits<int>::max();
  const auto& pc = pc_palette16();
  for (int i = 0; i < 16; ++i) {
    const Rgb p = to_rgb(pc[static_cast<std::size_t>(i)]);
    const int dr = p.r - c.r, dg = p.g - c.g, db = p.b - c.b;
    // Squared distance orders colours as the distance itself does, without a root. The strict
    // comparison below gives a tie to the lower PC number.
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_d) best_d = d, best = i;
  }
  // The search ran in PC order, the terminal counts in ANSI order: PC 4 becomes ANSI 1.
  return kPcToAnsi[static_cast<std::size_t>(best)];
}

void GraphicsRenderer::sample(TermSize size, std::vector<TermCell>& cells) const {
  const int w = graphics_.width(), h = graphics_.height();
  const auto xs = spans(size.cols, w);
  // Twice as many vertical ranges as rows, since a cell shows two pixels one above the other.
  const auto ys = spans(size.rows * 2, h);
  const auto pixels = graphics_.pixels();
  const int colours = graphics_.colours();
  // Encoding the palette once up front spares a nearest-colour search for each pixel; rgb keeps
  // the unencoded colours, which averaging needs.
  std::array<std::uint32_t, 256> code{};  // palette entry -> terminal colour
  std::array<Rgb, 256> rgb{};
  for (int i = 0; i < colours; ++i) {
    rgb[static_cast<std::size_t>(i)] = graphics_.colour_rgb(i);
    code[static_cast<std::size_t>(i)] = encode(rgb[static_cast<std::size_t>(i)]);
  }
  cells.assign(static_cast<std::size_t>(size.rows) * static_cast<std::size_t>(size.cols), {});
  auto pixel_colour = [&](Span xr, Span yr) -> std::uint32_t {
    if (colours == 256) {
      // Pictures: the average colour of the covered pixels.
      std::uint32_t r = 0, g = 0, b = 0, n = 0;
      for (int y = yr.first; y < yr.last; ++y)
        for (int x = xr.first; x < xr.last; ++x) {
          const Rgb& c = rgb[pixels[static_cast<std::size_t>(y) * w + x]];
          r += c.r, g += c.g, b += c.b, ++n;
        }
      // A single pixel needs no averaging, so its ready code is used.
      if (n == 1) return code[pixels[static_cast<std::size_t>(yr.first) * w + xr.first]];
      // Adding n / 2 rounds to nearest instead of down: 10 and 15 sum to 25, and (25 + 1) / 2
      // gives 13.
      return encode(Rgb{static_cast<std::uint8_t>((r + n / 2) / n),
                        static_cast<std::uint8_t>((g + n / 2) / n),
                        static_cast<std::uint8_t>((b + n / 2) / n)});
    }
    // Line drawings: the most frequent colour drawn, the background only when alone.
    std::array<int, 16> count{};
    // The mask keeps the index inside the 16 counters whatever the pixel byte holds.
    for (int y = yr.first; y < yr.last; ++y)
      for (int x = xr.first; x < xr.last; ++x)
        ++count[pixels[static_cast<std::size_t>(y) * w + x] & 15];
    int best = 0;
    // Starting at 1 leaves best at 0 until some drawn colour turns up, so one pixel of colour 15
    // beats seven of colour 0. Between equal counts the lower number stays.
    for (int i = 1; i < 16; ++i)
      if (count[static_cast<std::size_t>(i)] > 0 &&
          (best == 0 || count[static_cast<std::size_t>(i)] > count[static_cast<std::size_t>(best)]))
        best = i;
    return code[static_cast<std::size_t>(best)];
  };
  for (int row = 0; row < size.rows; ++row)
    for (int col = 0; col < size.cols; ++col) {
      TermCell& cell = cells[static_cast<std::size_t>(row) * size.cols + col];
      // Row 3 of the terminal takes vertical ranges 6 and 7.
      cell.upper =
          pixel_colour(xs[static_cast<std::size_t>(col)], ys[static_cast<std::size_t>(row) * 2]);
      cell.lower = pixel_colour(xs[static_cast<std::size_t>(col)],
                                ys[static_cast<std::size_t>(row) * 2 + 1]);
    }
}

void GraphicsRenderer::append_colours(std::string& out, const TermCell& cell, bool same) {
  // A cell of one colour is a space on that background; its foreground does not matter.
  const bool fg_needed = !same && sent_fg_ != static_cast<std::int64_t>(cell.upper);
  const bool bg_needed = sent_bg_ != static_cast<std::int64_t>(cell.lower);
  // Without this return an empty ESC[m would go out, which resets the colours.
  if (!fg_needed && !bg_needed) return;
  out += "\x1b[";
  auto add = [&](bool foreground, std::uint32_t c) {
    if (colours_ == ColourMode::Colour256) {
      out += foreground ? "38;5;" : "48;5;";
      append_number(out, c);
    } else if (colours_ == ColourMode::TrueColour) {
      out += foreground ? "38;2;" : "48;2;";
      append_number(out, (c >> 16) & 255);
      out += ';';
      append_number(out, (c >> 8) & 255);
      out += ';';
      append_number(out, c & 255);
    } else if (c < 8) {
      // Colour 4 gives 34 as foreground and 44 as background; in the bright branch colour 12 gives
      // 94 and 104.
      append_number(out, (foreground ? 30 : 40) + c);
    } else {
      append_number(out, (foreground ? 90 : 100) + c - 8);
    }
  };
  if (fg_needed) {
    add(true, cell.upper);
    sent_fg_ = cell.upper;
  }
  if (bg_needed) {
    // Both colours share one sequence, such as ESC[34;41m.
    if (fg_needed) out += ';';
    add(false, cell.lower);
    sent_bg_ = cell.lower;
  }
  out += 'm';
}

std::size_t GraphicsRenderer::present_if_changed() {
  // Text mode must fall through to present(), which erases the last frame. The terminal size is
  // asked for only once the other checks have found nothing new.
  if (valid_ && graphics_.in_graphics() && graphics_.generation() == generation_ &&
      graphics_.mode_serial() == mode_serial_) {
    const TermSize now = out_.size();
    if (now.rows == size_.rows && now.cols == size_.cols) return 0;
  }
  return present();
}

std::size_t GraphicsRenderer::present() {
  if (!graphics_.in_graphics()) {
    // Back in text: the frame filled the whole terminal, and the text screen covers only
    // its 80x25 corner, so the frame is erased first.
    if (!valid_) return 0;
    // Cleared so that the erase is sent once, and so that the next graphics frame is drawn in
    // full.
    valid_ = false;
    // The reset comes first because many terminals erase with the current background colour.
    static constexpr std::string_view kErase = "\x1b[0m\x1b[2J";
    out_.write_raw(kErase);
    return kErase.size();
  }
  const TermSize size = out_.size();
  // Nothing is recorded here, so a later call with a usable size still sees the change.
  if (size.rows <= 0 || size.cols <= 0) return 0;
  // A frame of another size cannot be compared cell by cell, as its indexes mean other positions
  // and may run past its end. The test in the loop reads frame_ only when full is false.
  const bool full = !valid_ || size.rows != size_.rows || size.cols != size_.cols ||
                    graphics_.mode_serial() != mode_serial_;
  std::vector<TermCell> next;
  sample(size, next);

  std::string bytes;
  // ESC[?25l hides the cursor, which would otherwise be seen jumping about.
  if (full) bytes += "\x1b[0m\x1b[?25l";
  // The previous frame ended with a reset, so no colour carries over.
  sent_fg_ = sent_bg_ = -1;
  int cur_row = -1, cur_col = -1;  // terminal cursor, 1-based; -1 unknown
  for (int row = 1; row <= size.rows; ++row)
    for (int col = 1; col <= size.cols; ++col) {
      const std::size_t i = static_cast<std::size_t>(row - 1) * size.cols + (col - 1);
      if (!full && next[i] == frame_[i]) continue;
      // Neighbouring changed cells need no move, as printing one leaves the cursor on the next. A
      // gap within a row takes the shorter column-only move.
      if (cur_row != row) {
        bytes += "\x1b[";
        append_number(bytes, static_cast<unsigned>(row));
        bytes += ';';
        append_number(bytes, static_cast<unsigned>(col));
        bytes += 'H';
      } else if (cur_col != col) {
        bytes += "\x1b[";
        append_number(bytes, static_cast<unsigned>(col));
        bytes += 'G';
      }
      const bool same = next[i].upper == next[i].lower;
      append_colours(bytes, next[i], same);
      if (same)
        bytes += ' ';
      else
        bytes += kUpperHalfBlock;
      cur_row = row;
      // After the last column the terminal waits to wrap: its position is not col + 1.
      cur_col = col < size.cols ? col + 1 : -1;
      if (cur_col < 0) cur_row = -1;
    }
  // Leaves default colours behind, so that later output from elsewhere is not tinted. An unchanged
  // frame stays empty and sends nothing.
  if (!bytes.empty()) bytes += "\x1b[0m";

  frame_ = std::move(next);
  size_ = size;
  valid_ = true;
  // Recorded even when no cell differed; otherwise present_if_changed() would sample the same
  // framebuffer again at each call.
  generation_ = graphics_.generation();
  mode_serial_ = graphics_.mode_serial();
  if (!bytes.empty()) out_.write_raw(bytes);
  return bytes.size();
}

}  // namespace kp
