// The keyboard on scripted input: waits on the fake clock, the hotkey trap, line input
// echoed into screen cells, the reset and vanished-terminal events, and mouse hand-off.
#include "platform/terminal/keyboard.h"

#include <gtest/gtest.h>

#include "platform/core/errors.h"

namespace kp {
namespace {

using namespace std::string_literals;

class KeyboardTest : public ::testing::Test {
 protected:
  std::int64_t elapsed_ms() const { return clock.monotonic_ms(); }

  // The characters of row `row` from column `col`, `n` cells long.
  std::string row_text(int row, int col, int n) const {
    std::string s;
    for (int c = col; c < col + n; ++c) s.push_back(static_cast<char>(screen.char_at(row, c)));
    return s;
  }

  FakeClock clock;
  ScriptedInputSource input{clock};
  Keyboard keyboard{input, clock};
  std::unique_ptr<VideoMemory> video = VideoMemory::in_process();
  mutable Screen screen{*video, nullptr};
};

TEST_F(KeyboardTest, PollGivesNothingAtOnceAndTheKeyWhenThere) {
  input.push_key("x", 100);
  EXPECT_EQ(keyboard.poll(), "");
  EXPECT_EQ(elapsed_ms(), 0);
  clock.advance_ms(100);
  EXPECT_EQ(keyboard.poll(), "x");
  EXPECT_EQ(keyboard.last_key(), (KeyEvent{"x", 0, 45}));
}

TEST_F(KeyboardTest, TimedWaitEndsOnTheFakeClock) {
  input.push_key(kKeyF5, 5000);
  EXPECT_EQ(keyboard.wait(1000), "");
  EXPECT_EQ(elapsed_ms(), 1000);
  EXPECT_EQ(keyboard.wait(60000), kKeyF5);
  EXPECT_EQ(elapsed_ms(), 5000);
  // Minutes of waiting take no real time.
  EXPECT_EQ(keyboard.wait(121000), "");
  EXPECT_EQ(elapsed_ms(), 126000);
}

TEST_F(KeyboardTest, EscFromBytesWaitsForTheSequenceTime) {
  input.push_bytes("\x1b");
  EXPECT_EQ(keyboard.wait(-1), kKeyEsc);
  EXPECT_EQ(elapsed_ms(), KeyDecoder::kDefaultEscWaitMs);
  input.push_bytes("\x1b[B");
  EXPECT_EQ(keyboard.wait(-1), kKeyDown);
}

TEST_F(KeyboardTest, HotkeyHandlerThatReturnsLetsTheWaitGoOn) {
  int runs = 0;
  keyboard.on_hotkey(1, [&] { ++runs; });
  keyboard.enable_hotkey(1);
  input.push_key(kKeyF1);
  input.push_key("a", 10);
  EXPECT_EQ(keyboard.wait(-1), "a");
  EXPECT_EQ(runs, 1);
  // A poll that only finds a hotkey finds no key.
  input.push_bytes("\x1bOP");
  EXPECT_EQ(keyboard.poll(), "");
  EXPECT_EQ(runs, 2);
}

TEST_F(KeyboardTest, HotkeyHandlerCanJump) {
  keyboard.on_hotkey(31, [] { throw HotkeyJump{7}; });
  keyboard.enable_hotkey(31);
  input.push_key(kKeyF12);
  try {
    keyboard.wait(-1);
    FAIL() << "no jump";
  } catch (const HotkeyJump& jump) {
    EXPECT_EQ(jump.target, 7);
  }
  // The trap is live again after the jump.
  input.push_key(kKeyF12);
  EXPECT_THROW(keyboard.poll(), HotkeyJump);
}

TEST_F(KeyboardTest, HotkeyArrivesAsKeyWhenDisabledOrWithoutHandler) {
  int runs = 0;
  keyboard.on_hotkey(11, [&] { ++runs; });
  keyboard.enable_hotkey(11);
  keyboard.disable_hotkey(11);
  EXPECT_FALSE(keyboard.hotkey_enabled(11));
  input.push_key(kKeyUp);
  EXPECT_EQ(keyboard.poll(), kKeyUp);
  keyboard.enable_hotkey(14);  // enabled, but nothing attached
  input.push_key(kKeyDown);
  EXPECT_EQ(keyboard.poll(), kKeyDown);
  EXPECT_EQ(runs, 0);
}

TEST_F(KeyboardTest, PredefinedHotkeysTrapTheirKeys) {
  const struct {
    int n;
    KeyCode key;
  } cases[] = {{1, kKeyF1},     {10, kKeyF10},  {11, kKeyUp},  {12, kKeyLeft},
               {13, kKeyRight}, {14, kKeyDown}, {30, kKeyF11}, {31, kKeyF12}};
  for (const auto& c : cases) {
    int trapped = 0;
    keyboard.on_hotkey(c.n, [&] { trapped = c.n; });
    keyboard.enable_hotkey(c.n);
    input.push_key(c.key);
    EXPECT_EQ(keyboard.poll(), "") << c.n;
    EXPECT_EQ(trapped, c.n);
    keyboard.disable_hotkey(c.n);
  }
  // Shift+F1 is another code: not hotkey 1.
  keyboard.on_hotkey(1, [] { FAIL() << "Shift+F1 trapped as F1"; });
  keyboard.enable_hotkey(1);
  input.push_bytes("\x1b[1;2P");
  EXPECT_EQ(keyboard.poll(), key::extended(84));
}

TEST_F(KeyboardTest, DefinedHotkeysMatchShiftStateAndScanCode) {
  const struct {
    const char* name;
    int shift_state;
    int scan;
    std::string bytes;
    bool trapped;
  } cases[] = {
      {"PgUp", 0, 73, "\x1b[5~", true},
      {"PgUp with NumLock state", shift::kNumLock, 73, "\x1b[5~", true},
      {"PgUp defined, Ctrl+PgUp pressed", 0, 73, "\x1b[5;5~", false},
      {"Alt+X", shift::kAlt, 45, "\x1bx", true},
      {"Alt+X defined, x pressed", shift::kAlt, 45, "x", false},
      {"Shift+A by left shift", shift::kLeftShift, 30, "A", true},
      {"Shift+A by right shift", shift::kRightShift, 30, "A", true},
      {"A without shift, A pressed", 0, 30, "A", false},
      {"Ctrl+C", shift::kCtrl, 46, "\x03", true},
      {"Shift+F1", shift::kLeftShift, 59, "\x1b[1;2P", true},
      {"F1 defined, Shift+F1 pressed", 0, 59, "\x1b[1;2P", false},
  };
  for (const auto& c : cases) {
    FakeClock case_clock;
    ScriptedInputSource case_input(case_clock);
    Keyboard kb(case_input, case_clock);
    bool ran = false;
    kb.define_hotkey(20, c.shift_state, c.scan);
    kb.on_hotkey(20, [&] { ran = true; });
    kb.enable_hotkey(20);
    case_input.push_bytes(c.bytes);
    const KeyCode got = kb.wait(1000);
    EXPECT_EQ(ran, c.trapped) << c.name;
    EXPECT_EQ(got.empty(), c.trapped) << c.name;
  }
}

TEST_F(KeyboardTest, HandlerWaitingForKeysGetsItsOwnHotkeyAsKey) {
  std::vector<KeyCode> inside;
  keyboard.on_hotkey(2, [&] { inside.push_back(keyboard.wait(-1)); });
  keyboard.enable_hotkey(2);
  input.push_key(kKeyF2);
  input.push_key(kKeyF2);
  input.push_key("q");
  EXPECT_EQ(keyboard.wait(-1), "q");
  EXPECT_EQ(inside, (std::vector<KeyCode>{kKeyF2}));
}

TEST_F(KeyboardTest, BadHotkeyArgumentsAreIllegalFunctionCalls) {
  EXPECT_THROW(keyboard.enable_hotkey(0), DosError);
  EXPECT_THROW(keyboard.disable_hotkey(32), DosError);
  EXPECT_THROW(keyboard.on_hotkey(-1, [] {}), DosError);
  EXPECT_THROW(keyboard.define_hotkey(14, 0, 30), DosError);
  EXPECT_THROW(keyboard.define_hotkey(30, 0, 30), DosError);
  EXPECT_THROW(keyboard.define_hotkey(15, 256, 30), DosError);
  EXPECT_THROW(keyboard.define_hotkey(15, 0, -1), DosError);
  EXPECT_NO_THROW(keyboard.define_hotkey(29, 255, 255));
}

TEST_F(KeyboardTest, ReadLineEchoesInCurrentColoursAtTheCursor) {
  screen.color(14, 1);
  screen.locate(5, 10);
  input.push_keys("Hi there\r");
  EXPECT_EQ(keyboard.read_line(screen), "Hi there");
  EXPECT_EQ(row_text(5, 10, 8), "Hi there");
  for (int col = 10; col < 18; ++col) EXPECT_EQ(screen.attr_at(5, col), 0x1E) << col;
  EXPECT_EQ(screen.char_at(5, 9), ' ');
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_col(), 18);
}

TEST_F(KeyboardTest, ReadLineEdits) {
  const struct {
    const char* name;
    std::string keys;
    std::string line;
    std::string cells;  // 6 cells from the start column
  } cases[] = {
      {"backspace", "abc\b\bd\r", "ad", "ad    "},
      {"backspace at the start does nothing", "\b\bab\r", "ab", "ab    "},
      {"esc clears the line", "abcd\x1bxy\r", "xy", "xy    "},
      {"control and extended keys ignored",
       "a\t\x01"
       "b\r",
       "ab", "ab    "},
      {"empty line", "\r", "", "      "},
      {"code page 437 characters", "\x82\xb0\r", "\x82\xb0", "\x82\xb0    "},
  };
  for (const auto& c : cases) {
    screen.color(7, 0);
    screen.cls();
    screen.locate(3, 20);
    input.push_keys(c.keys);
    EXPECT_EQ(keyboard.read_line(screen), c.line) << c.name;
    EXPECT_EQ(row_text(3, 20, 6), c.cells) << c.name;
    EXPECT_EQ(screen.cursor_col(), 20 + static_cast<int>(c.line.size())) << c.name;
  }
}

TEST_F(KeyboardTest, ReadLineExtendedKeysFromTheTerminalDoNotEcho) {
  screen.locate(1, 1);
  input.push_bytes("a\x1b[A\x1b[3~b\r");
  EXPECT_EQ(keyboard.read_line(screen), "ab");
  EXPECT_EQ(row_text(1, 1, 3), "ab ");
}

TEST_F(KeyboardTest, ReadLineStopsAtMaxLength) {
  screen.locate(2, 1);
  input.push_keys("abcdef\b\x7fz\r");  // byte 127 is Ctrl+Backspace: ignored
  EXPECT_EQ(keyboard.read_line(screen, 3), "abz");
  EXPECT_EQ(row_text(2, 1, 4), "abz ");
  EXPECT_THROW(keyboard.read_line(screen, 256), DosError);
  EXPECT_THROW(keyboard.read_line(screen, -1), DosError);
}

TEST_F(KeyboardTest, ReadLineWithForegroundEqualToBackgroundIsInvisible) {
  screen.color(3, 3);
  screen.locate(10, 30);
  input.push_keys("secret\r");
  EXPECT_EQ(keyboard.read_line(screen), "secret");
  EXPECT_EQ(row_text(10, 30, 6), "secret");
  for (int col = 30; col < 36; ++col) EXPECT_EQ(screen.attr_at(10, col), 0x33) << col;
}

TEST_F(KeyboardTest, ReadLineWrapsAndScrollsAtTheEndOfTheScreen) {
  screen.locate(1, 1);
  screen.print("top");
  screen.locate(25, 78);
  input.push_keys("abcd\r");
  EXPECT_EQ(keyboard.read_line(screen), "abcd");
  EXPECT_EQ(row_text(24, 78, 3), "abc");
  EXPECT_EQ(screen.char_at(25, 1), 'd');
  EXPECT_EQ(screen.char_at(1, 1), ' ');  // "top" scrolled off
  // Backspace goes back across the row end.
  screen.locate(25, 78);
  input.push_keys("wxyz\b\b\r");
  EXPECT_EQ(keyboard.read_line(screen), "wx");
  EXPECT_EQ(row_text(24, 78, 3), "wx ");
  EXPECT_EQ(screen.char_at(25, 1), ' ');
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_col(), 80);
}

// A field of 5 cells at row 4, columns 10-14, with a frame mark at column 15: the line
// scrolls within the field, Backspace draws the field again, and the mark is never
// touched; what is returned is the whole line.
TEST_F(KeyboardTest, ReadLineInAFieldKeepsTheEchoInsideIt) {
  const struct {
    const char* name;
    std::string keys;
    int max_len;
    std::string line;
    std::string cells;  // columns 10-15
    int cursor_col;
  } cases[] = {
      {"short line as typed", "abc\r", 20, "abc", "abc  |", 13},
      {"longer line shows its end", "abcdefgh\r", 20, "abcdefgh", "efgh |", 14},
      {"backspace scrolls back", "abcdefgh\b\b\b\r", 20, "abcde", "bcde |", 14},
      {"back to fitting", "abcdefgh\b\b\b\b\r", 20, "abcd", "abcd |", 14},
      {"esc blanks the field", "abcdefgh\x1b\r", 20, "", "     |", 10},
      {"a full field at max_len shows whole", "abcdefg\r", 5, "abcde", "abcde|", 15},
  };
  for (const auto& c : cases) {
    screen.color(7, 0);
    screen.cls();
    screen.put(4, 15, '|', 0x07);
    screen.locate(4, 10);
    input.push_keys(c.keys);
    Keyboard::LineOptions options;
    options.max_len = c.max_len;
    options.width = 5;
    EXPECT_EQ(keyboard.read_line(screen, options), c.line) << c.name;
    EXPECT_EQ(row_text(4, 10, 6), c.cells) << c.name;
    EXPECT_EQ(row_text(5, 1, 80), std::string(80, ' ')) << c.name;
    EXPECT_EQ(screen.cursor_row(), 4) << c.name;
    EXPECT_EQ(screen.cursor_col(), c.cursor_col) << c.name;
  }
}

// A field up to the row's end never wraps or scrolls the screen, even on row 25, and a
// hotkey that drew over it gets the field back as it was.
TEST_F(KeyboardTest, ReadLineInAFieldToTheRowsEndStaysOnItsRow) {
  screen.locate(1, 1);
  screen.print("top");
  keyboard.on_hotkey(2, [&] {
    screen.locate(25, 76);
    screen.print("XXXXX");
  });
  keyboard.enable_hotkey(2);
  screen.locate(25, 77);
  input.push_keys("abcdef");
  input.push_key(kKeyF2);
  input.push_keys("\b\r");
  Keyboard::LineOptions options;
  options.width = 80;  // more than the row has: the field ends with the row
  EXPECT_EQ(keyboard.read_line(screen, options), "abcde");
  EXPECT_EQ(row_text(25, 76, 5), "Xcde ");
  EXPECT_EQ(row_text(1, 1, 3), "top");
  EXPECT_EQ(screen.cursor_row(), 25);
  EXPECT_EQ(screen.cursor_col(), 80);
}

TEST_F(KeyboardTest, ReadLineShowsTheCursorAndPutsItBack) {
  screen.show_cursor(false);
  bool shown_while_reading = false;
  keyboard.set_before_wait([&] { shown_while_reading = screen.cursor_visible(); });
  screen.locate(1, 1);
  input.push_keys("a\r");
  keyboard.read_line(screen);
  EXPECT_TRUE(shown_while_reading);
  EXPECT_FALSE(screen.cursor_visible());
}

TEST_F(KeyboardTest, HotkeyThatReturnsDuringReadLineLeavesTheLineIntact) {
  keyboard.on_hotkey(2, [&] {
    screen.color(12, 4);
    screen.locate(1, 1);
    screen.print("HELP");
    screen.show_cursor(false);
  });
  keyboard.enable_hotkey(2);
  screen.color(15, 2);
  screen.locate(12, 40);
  input.push_keys("ab");
  input.push_key(kKeyF2);
  input.push_keys("c\r");
  EXPECT_EQ(keyboard.read_line(screen), "abc");
  EXPECT_EQ(row_text(1, 1, 4), "HELP");
  EXPECT_EQ(row_text(12, 40, 3), "abc");
  for (int col = 40; col < 43; ++col) EXPECT_EQ(screen.attr_at(12, col), 0x2F) << col;
  EXPECT_EQ(screen.cursor_row(), 12);
  EXPECT_EQ(screen.cursor_col(), 43);
}

TEST_F(KeyboardTest, HotkeyJumpOutOfReadLineLeavesTheScreenConsistent) {
  keyboard.on_hotkey(3, [] { throw HotkeyJump{1}; });
  keyboard.enable_hotkey(3);
  screen.show_cursor(false);
  screen.locate(7, 5);
  input.push_keys("ab");
  input.push_key(kKeyF3);
  input.push_keys("zz\r");
  EXPECT_THROW(keyboard.read_line(screen), HotkeyJump);
  EXPECT_EQ(row_text(7, 5, 3), "ab ");
  EXPECT_FALSE(screen.cursor_visible());
  // The rest of the typed keys are still there for whoever reads next.
  EXPECT_EQ(keyboard.poll(), "z");
}

// The DOS prompt's line: echoed through a console (here the screen's teletype output),
// F3 as the template, Ctrl+C abandoning, Ctrl+Z kept and shown as ^Z.
Keyboard::LineOptions prompt_options(Screen& screen, std::string& last_line) {
  Keyboard::LineOptions options;
  options.max_len = 10;
  options.console_echo = [&screen](std::string_view text) {
    for (const char c : text) screen.tty(static_cast<std::uint8_t>(c));
  };
  options.f3_template = &last_line;
  options.broken_line = "\x03";
  options.ctrl_z = true;
  return options;
}

TEST_F(KeyboardTest, PromptLineEdits) {
  const struct {
    const char* name;
    std::string template_before;
    std::string keys;
    std::string line;
    std::string cells;  // 8 cells from column 5
    std::string template_after;
  } cases[] = {
      {"F3 types the rest of the template", "dir c:",
       "ver\x1b"
       "d\b"
       "co"
       "\x00\x3d"
       "\r"s,
       "cor c:", "cor c:  ", "cor c:"},
      {"F3 stops at the maximum length", "0123456789AB",
       "ab"
       "\x00\x3d"
       "\r"s,
       "ab23456789", "ab234567", "ab23456789"},
      {"Ctrl+Backspace erases", "", "abc\x7f\r", "ab", "ab      ", "ab"},
      {"Ctrl+Z is shown as ^Z", "", "x\x1ay\r", "x\x1ay", "x^Zy    ", "x\x1ay"},
      {"Backspace erases the whole ^Z", "", "x\x1a\b\r", "x", "x       ", "x"},
      {"Ctrl+C abandons the line and keeps the template", "dir", "ab\x03", "\x03", "ab^C    ",
       "dir"},
      {"an empty line keeps the template", "dir", "\r", "", "        ", "dir"},
  };
  for (const auto& c : cases) {
    screen.color(7, 0);
    screen.cls();
    screen.locate(4, 5);
    std::string last_line = c.template_before;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      if (c.keys[i] == '\0') {
        input.push_key(key::extended(static_cast<std::uint8_t>(c.keys[++i])));
      } else {
        input.push_key(std::string(1, c.keys[i]));
      }
    }
    EXPECT_EQ(keyboard.read_line(screen, prompt_options(screen, last_line)), c.line) << c.name;
    EXPECT_EQ(row_text(4, 5, 8), c.cells) << c.name;
    EXPECT_EQ(last_line, c.template_after) << c.name;
  }
}

TEST_F(KeyboardTest, PromptLineErasesBackAcrossARowAndLeavesTheCursorShown) {
  screen.show_cursor(false);
  screen.locate(6, 79);
  std::string last_line;
  input.push_keys("abcd\b\b\b\r");
  EXPECT_EQ(keyboard.read_line(screen, prompt_options(screen, last_line)), "a");
  EXPECT_EQ(row_text(6, 79, 2), "a ");
  EXPECT_EQ(row_text(7, 1, 2), "  ");
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_col(), 80);
  EXPECT_TRUE(screen.cursor_visible());
}

TEST_F(KeyboardTest, BeforeWaitRunsBeforeEachLookAndAgainAfterAWakeUp) {
  int presents = 0;
  keyboard.set_before_wait([&] { ++presents; });
  EXPECT_EQ(keyboard.wait(1000), "");
  EXPECT_EQ(presents, 1);
  input.push(WakeEvent{}, 200);
  EXPECT_EQ(keyboard.wait(1000), "");
  EXPECT_EQ(presents, 3);
  EXPECT_EQ(elapsed_ms(), 2000);
}

TEST_F(KeyboardTest, ResetKeysCallTheResetHandler) {
  int resets = 0;
  keyboard.set_reset_handler([&] { ++resets; });
  input.push_bytes("\x1c");
  input.push_bytes("\x1b[3;7~");
  input.push_key("k");
  EXPECT_EQ(keyboard.wait(-1), "k");
  EXPECT_EQ(resets, 2);
}

TEST_F(KeyboardTest, VanishedTerminalThrowsTerminalGoneByDefault) {
  input.push(EofEvent{});
  EXPECT_THROW(keyboard.wait(-1), TerminalGone);
  EXPECT_EQ(keyboard.poll(), "");
  EXPECT_THROW(keyboard.wait(-1), TerminalGone);
}

TEST_F(KeyboardTest, EofHandlerThatReturnsLeavesTimedWaitsWaiting) {
  int calls = 0;
  keyboard.set_eof_handler([&] { ++calls; });
  input.push(EofEvent{});
  EXPECT_EQ(keyboard.poll(), "");
  EXPECT_EQ(keyboard.wait(500), "");
  EXPECT_EQ(elapsed_ms(), 500);
  screen.locate(1, 1);
  EXPECT_THROW(keyboard.read_line(screen), TerminalGone);
  EXPECT_EQ(calls, 1);
}

TEST_F(KeyboardTest, ExhaustedScriptEndsAnEndlessWait) {
  input.push_key("a");
  EXPECT_EQ(keyboard.wait(-1), "a");
  EXPECT_THROW(keyboard.wait(-1), TerminalGone);
}

TEST_F(KeyboardTest, MouseReportsGoToTheMouseAndKeysStayQueued) {
  Mouse mouse(true);
  keyboard.set_mouse(&mouse);
  ASSERT_TRUE(mouse.reset());
  input.push(MouseEvent{1, MouseAction::Press, 5, 10});
  input.push_key("m");
  input.push(MouseEvent{1, MouseAction::Release, 6, 10});
  // Reading the mouse takes in the press and stops at the key.
  EXPECT_EQ(mouse.state(), (MouseState{1, 72, 32}));
  EXPECT_EQ(keyboard.poll(), "m");
  EXPECT_EQ(keyboard.poll(), "");
  EXPECT_EQ(mouse.state(), (MouseState{0, 72, 40}));
  keyboard.set_mouse(nullptr);
  input.push(MouseEvent{1, MouseAction::Press, 1, 1});
  EXPECT_EQ(keyboard.poll(), "");
  EXPECT_EQ(mouse.state(), (MouseState{0, 72, 40}));
}

TEST_F(KeyboardTest, TimedWaitEndsAtAClickButNotAtADrag) {
  Mouse mouse(true);
  keyboard.set_mouse(&mouse);
  ASSERT_TRUE(mouse.reset());
  input.push(MouseEvent{1, MouseAction::Drag, 5, 10}, 100);
  input.push(MouseEvent{1, MouseAction::Press, 5, 10}, 100);
  EXPECT_EQ(keyboard.wait(1000), "");
  EXPECT_EQ(elapsed_ms(), 200);  // the press, not the time-out, ended the wait
  EXPECT_EQ(mouse.state().buttons, 1);
  // Without a mouse attached a click does not end the wait.
  keyboard.set_mouse(nullptr);
  input.push(MouseEvent{1, MouseAction::Release, 5, 10}, 100);
  EXPECT_EQ(keyboard.wait(1000), "");
  EXPECT_EQ(elapsed_ms(), 1200);
}

}  // namespace
}  // namespace kp
