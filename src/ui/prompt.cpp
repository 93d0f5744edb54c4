// Line, yes/no and number questions.
#include "ui/prompt.h"

#include <algorithm>
#include <cstdint>

#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"

namespace kp {

// Puts questions on the screen and turns the typed answers into text, yes or no, or a number. Each
// question runs through ask_text, which prints the prompt, works out where the answer goes and
// leaves the typing to the keyboard's line input; the other forms only interpret the string it
// returns.
std::string ask_text(Screen& screen, Keyboard& keyboard, const Question& q) {
  if (!q.text.empty()) {
    screen.color(q.text_ink.fg, q.text_ink.bg);
    screen.locate(q.row, q.col);
    screen.print(q.text);
  }
  const int answer_row = q.answer_row > 0 ? q.answer_row : q.row;
  const int answer_col =
      q.answer_col > 0 ? q.answer_col : std::min(q.col + static_cast<int>(q.text.size()), kCols);
  screen.color(q.visible ? q.answer_ink.fg : q.answer_ink.bg, q.answer_ink.bg);
  screen.locate(answer_row, answer_col);
  Keyboard::LineOptions line;
  line.max_len = std::clamp(q.max_len, 0, Keyboard::kMaxLineLength);
  // The answer's own column counts too: from column 30 of 80 there are 51 cells, and a wider
  // request is cut to that.
  const int room = kCols - answer_col + 1;
  line.width = q.width > 0 ? std::min(q.width, room) : room;
  return keyboard.read_line(screen, line);
}

std::optional<std::string> ask_line(Screen& screen, Keyboard& keyboard, const Question& q) {
  std::string answer = ask_text(screen, keyboard, q);
  if (answer.empty()) return std::nullopt;
  return answer;
}

bool ask_yes_no(Screen& screen, Keyboard& keyboard, const Question& q) {
  const std::string answer = ask_text(screen, keyboard, q);
  return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
}

std::int32_t answer_number(std::string_view answer) {
  std::size_t i = 0;
  while (i < answer.size() && answer[i] == ' ') ++i;
  bool negative = false;
  if (i < answer.size() && (answer[i] == '-' || answer[i] == '+')) negative = answer[i++] == '-';
  std::int64_t value = 0;
  // Growth stops at 2147483648, so a long run of digits cannot overflow the 64-bit value and
  // -2147483648 can still be reached; the clamp below brings the positive case down to 2147483647.
  for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (answer[i] - '0'), INT32_MAX + std::int64_t{1});
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

std::optional<std::int32_t> ask_number(Screen& screen, Keyboard& keyboard, const Question& q) {
  const std::string answer = ask_text(screen, keyboard, q);
  if (answer.empty()) return std::nullopt;
  return answer_number(answer);
}

}  // namespace kp
