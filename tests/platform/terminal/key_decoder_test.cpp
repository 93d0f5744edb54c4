// Terminal bytes to PC key codes, for every terminal family, plus Esc timing, fragments
// and garbage.
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kp {
namespace {

std::string describe(const InputEvent& ev) {
  std::ostringstream out;
  if (const auto* k = std::get_if<KeyEvent>(&ev)) {
    out << "key[";
    for (unsigned char c : k->code) out << ' ' << static_cast<int>(c);
    out << " ] shift " << k->shift_state << " scan " << k->scan;
  } else if (const auto* m = std::get_if<MouseEvent>(&ev)) {
    out << "mouse button " << m->button << " action " << static_cast<int>(m->action) << " at "
        << m->row << "," << m->col;
  } else if (std::holds_alternative<ResetEvent>(ev)) {
    out << "reset";
  } else if (std::holds_alternative<EofEvent>(ev)) {
    out << "eof";
  } else {
    out << "wake";
  }
  return out.str();
}

std::string describe(const std::vector<InputEvent>& events) {
  std::string s;
  for (const InputEvent& ev : events) s += describe(ev) + "; ";
  return s;
}

// Everything the bytes decode to, with any unfinished sequence settled by waiting.
std::vector<InputEvent> decode(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes, 0);
  std::vector<InputEvent> out;
  while (auto ev = decoder.next(0)) out.push_back(*ev);
  while (auto ev = decoder.next(1000)) out.push_back(*ev);
  return out;
}

std::vector<InputEvent> drain(KeyDecoder& decoder, std::int64_t now_ms) {
  std::vector<InputEvent> out;
  while (auto ev = decoder.next(now_ms)) out.push_back(*ev);
  return out;
}

InputEvent key(KeyCode code, int shift_state, int scan) {
  return KeyEvent{std::move(code), shift_state, scan};
}

KeyCode ext(int code) {
  return key::extended(code);
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  InputEvent expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, GivesThePcKey) {
  const DecodeCase& c = GetParam();
  const std::vector<InputEvent> got = decode(c.bytes);
  ASSERT_EQ(got.size(), 1u) << c.name << ": " << describe(got);
  EXPECT_EQ(got[0], c.expected) << c.name << ": got " << describe(got[0]) << ", want "
                                << describe(c.expected);
}

constexpr int S = shift::kLeftShift;
constexpr int C = shift::kCtrl;
constexpr int A = shift::kAlt;

// xterm, VTE (GNOME Terminal) and tmux share these forms.
INSTANTIATE_TEST_SUITE_P(
    XtermVteTmux, DecodeTable,
    ::testing::Values(DecodeCase{"F1 SS3 P", "\x1bOP", key(kKeyF1, 0, 59)},
                      DecodeCase{"F2 SS3 Q", "\x1bOQ", key(kKeyF2, 0, 60)},
                      DecodeCase{"F3 SS3 R", "\x1bOR", key(kKeyF3, 0, 61)},
                      DecodeCase{"F4 SS3 S", "\x1bOS", key(kKeyF4, 0, 62)},
                      DecodeCase{"F5", "\x1b[15~", key(kKeyF5, 0, 63)},
                      DecodeCase{"F6", "\x1b[17~", key(kKeyF6, 0, 64)},
                      DecodeCase{"F7", "\x1b[18~", key(kKeyF7, 0, 65)},
                      DecodeCase{"F8", "\x1b[19~", key(kKeyF8, 0, 66)},
                      DecodeCase{"F9", "\x1b[20~", key(kKeyF9, 0, 67)},
                      DecodeCase{"F10", "\x1b[21~", key(kKeyF10, 0, 68)},
                      DecodeCase{"F11", "\x1b[23~", key(kKeyF11, 0, 87)},
                      DecodeCase{"F12", "\x1b[24~", key(kKeyF12, 0, 88)},
                      DecodeCase{"Up", "\x1b[A", key(kKeyUp, 0, 72)},
                      DecodeCase{"Down", "\x1b[B", key(kKeyDown, 0, 80)},
                      DecodeCase{"Right", "\x1b[C", key(kKeyRight, 0, 77)},
                      DecodeCase{"Left", "\x1b[D", key(kKeyLeft, 0, 75)},
                      DecodeCase{"Up cursor-key mode", "\x1bOA", key(kKeyUp, 0, 72)},
                      DecodeCase{"Left cursor-key mode", "\x1bOD", key(kKeyLeft, 0, 75)},
                      DecodeCase{"Home CSI H", "\x1b[H", key(kKeyHome, 0, 71)},
                      DecodeCase{"End CSI F", "\x1b[F", key(kKeyEnd, 0, 79)},
                      DecodeCase{"Home SS3 H", "\x1bOH", key(kKeyHome, 0, 71)},
                      DecodeCase{"End SS3 F", "\x1bOF", key(kKeyEnd, 0, 79)},
                      DecodeCase{"Home tmux 1~", "\x1b[1~", key(kKeyHome, 0, 71)},
                      DecodeCase{"End tmux 4~", "\x1b[4~", key(kKeyEnd, 0, 79)},
                      DecodeCase{"Home rxvt 7~", "\x1b[7~", key(kKeyHome, 0, 71)},
                      DecodeCase{"End rxvt 8~", "\x1b[8~", key(kKeyEnd, 0, 79)},
                      DecodeCase{"PgUp", "\x1b[5~", key(kKeyPgUp, 0, 73)},
                      DecodeCase{"PgDn", "\x1b[6~", key(kKeyPgDn, 0, 81)},
                      DecodeCase{"Ins", "\x1b[2~", key(kKeyIns, 0, 82)},
                      DecodeCase{"Del", "\x1b[3~", key(kKeyDel, 0, 83)}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The Linux console: F1-F5 as ESC [ [ A..E, the rest as xterm.
INSTANTIATE_TEST_SUITE_P(LinuxConsole, DecodeTable,
                         ::testing::Values(DecodeCase{"F1", "\x1b[[A", key(kKeyF1, 0, 59)},
                                           DecodeCase{"F2", "\x1b[[B", key(kKeyF2, 0, 60)},
                                           DecodeCase{"F3", "\x1b[[C", key(kKeyF3, 0, 61)},
                                           DecodeCase{"F4", "\x1b[[D", key(kKeyF4, 0, 62)},
                                           DecodeCase{"F5", "\x1b[[E", key(kKeyF5, 0, 63)},
                                           DecodeCase{"F6", "\x1b[17~", key(kKeyF6, 0, 64)},
                                           DecodeCase{"Home", "\x1b[1~", key(kKeyHome, 0, 71)},
                                           DecodeCase{"End", "\x1b[4~", key(kKeyEnd, 0, 79)}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Modifiers in the xterm form CSI 1;m X / CSI n;m ~ become the PC's shifted codes.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, DecodeTable,
    ::testing::Values(DecodeCase{"Shift+F1", "\x1b[1;2P", key(ext(84), S, 59)},
                      DecodeCase{"Ctrl+F1", "\x1b[1;5P", key(ext(94), C, 59)},
                      DecodeCase{"Alt+F1", "\x1b[1;3P", key(ext(104), A, 59)},
                      DecodeCase{"Shift+F10", "\x1b[21;2~", key(ext(93), S, 68)},
                      DecodeCase{"Ctrl+F5", "\x1b[15;5~", key(ext(98), C, 63)},
                      DecodeCase{"Alt+F10", "\x1b[21;3~", key(ext(113), A, 68)},
                      DecodeCase{"Shift+F11", "\x1b[23;2~", key(ext(135), S, 87)},
                      DecodeCase{"Alt+F12", "\x1b[24;3~", key(ext(140), A, 88)},
                      DecodeCase{"Ctrl+Alt+F1 (Alt first)", "\x1b[1;7P", key(ext(104), C | A, 59)},
                      DecodeCase{"Shift+Up keeps Up", "\x1b[1;2A", key(kKeyUp, S, 72)},
                      DecodeCase{"Ctrl+Up", "\x1b[1;5A", key(ext(141), C, 72)},
                      DecodeCase{"Ctrl+Left", "\x1b[1;5D", key(ext(115), C, 75)},
                      DecodeCase{"Alt+Down", "\x1b[1;3B", key(ext(160), A, 80)},
                      DecodeCase{"Ctrl+Home", "\x1b[1;5H", key(ext(119), C, 71)},
                      DecodeCase{"Ctrl+PgUp", "\x1b[5;5~", key(ext(132), C, 73)},
                      DecodeCase{"Ctrl+PgDn", "\x1b[6;5~", key(ext(118), C, 81)},
                      DecodeCase{"Ctrl+Del", "\x1b[3;5~", key(ext(147), C, 83)},
                      DecodeCase{"Shift+Tab", "\x1b[Z", key(kKeyShiftTab, S, 15)}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Bytes that are keys on their own: C0 codes, characters, Alt as Esc prefix.
INSTANTIATE_TEST_SUITE_P(
    Characters, DecodeTable,
    ::testing::Values(DecodeCase{"Backspace 127", "\x7f", key("\b", 0, 14)},
                      DecodeCase{"Backspace 8", "\x08", key("\b", 0, 14)},
                      DecodeCase{"Enter CR", "\r", key("\r", 0, 28)},
                      DecodeCase{"Enter LF", "\n", key("\r", 0, 28)},
                      DecodeCase{"Tab", "\t", key("\t", 0, 15)},
                      DecodeCase{"Ctrl+C", "\x03", key("\x03", C, 46)},
                      DecodeCase{"Ctrl+A", "\x01", key("\x01", C, 30)},
                      DecodeCase{"Ctrl+Z", "\x1a", key("\x1a", C, 44)},
                      DecodeCase{"Ctrl+2 NUL", std::string(1, '\0'), key(ext(3), C, 3)},
                      DecodeCase{"a", "a", key("a", 0, 30)}, DecodeCase{"A", "A", key("A", S, 30)},
                      DecodeCase{"!", "!", key("!", S, 2)},
                      DecodeCase{"space", " ", key(" ", 0, 57)},
                      DecodeCase{"e acute", "\xc3\xa9", key("\x82", 0, 0)},
                      DecodeCase{"u umlaut", "\xc3\xbc", key("\x81", 0, 0)},
                      DecodeCase{"light shade", "\xe2\x96\x91", key("\xb0", 0, 0)},
                      DecodeCase{"Alt+X", "\x1bx", key(ext(45), A, 45)},
                      DecodeCase{"Alt+Shift+X", "\x1bX", key(ext(45), A | S, 45)},
                      DecodeCase{"Alt+Q", "\x1bq", key(ext(16), A, 16)},
                      DecodeCase{"Alt+M", "\x1bm", key(ext(50), A, 50)},
                      DecodeCase{"Alt+1",
                                 "\x1b"
                                 "1",
                                 key(ext(120), A, 2)},
                      DecodeCase{"Alt+=", "\x1b=", key(ext(131), A, 13)},
                      DecodeCase{"Alt+Enter", "\x1b\r", key(ext(28), A, 28)},
                      DecodeCase{"Alt+Backspace", "\x1b\x7f", key(ext(14), A, 14)}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The virtual reset and mouse reports are events of their own.
INSTANTIATE_TEST_SUITE_P(
    ResetAndMouse, DecodeTable,
    ::testing::Values(
        DecodeCase{"Ctrl+Alt+Del", "\x1b[3;7~", ResetEvent{}},
        DecodeCase{"Ctrl+backslash", "\x1c", ResetEvent{}},
        DecodeCase{"left press", "\x1b[<0;10;5M", MouseEvent{1, MouseAction::Press, 5, 10}},
        DecodeCase{"left release", "\x1b[<0;10;5m", MouseEvent{1, MouseAction::Release, 5, 10}},
        DecodeCase{"left drag", "\x1b[<32;11;5M", MouseEvent{1, MouseAction::Drag, 5, 11}},
        DecodeCase{"right press", "\x1b[<2;80;25M", MouseEvent{3, MouseAction::Press, 25, 80}},
        DecodeCase{"wide terminal", "\x1b[<0;300;90M", MouseEvent{1, MouseAction::Press, 90, 300}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Sequences that are no key are dropped; the keys around them survive.
TEST(KeyDecoder, DropsWhatIsNoKeyAndKeepsItsNeighbours) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown CSI", "x\x1b[99;99zy"},
      {"device attributes reply", "x\x1b[?1;2cy"},
      {"F13 has no PC key", "x\x1b[25~y"},
      {"keypad Begin", "x\x1b[Ey"},
      {"character outside code page 437", "x\xe2\x82\xacy"},
      {"malformed UTF-8", "x\xffy"},
  };
  for (const auto& c : cases) {
    const std::vector<InputEvent> got = decode(c.bytes);
    const std::vector<InputEvent> want{key("x", 0, 45), key("y", 0, 21)};
    EXPECT_EQ(got, want) << c.name << ": " << describe(got);
  }
}

TEST(KeyDecoder, SequencesInOneReadComeOutInOrder) {
  const std::vector<InputEvent> got = decode("a\x1b[A\x1bOP\r\x1b[<0;2;3M");
  const std::vector<InputEvent> want{key("a", 0, 30), key(kKeyUp, 0, 72), key(kKeyF1, 0, 59),
                                     key("\r", 0, 28), MouseEvent{1, MouseAction::Press, 3, 2}};
  EXPECT_EQ(got, want) << describe(got);
}

TEST(KeyDecoder, LoneEscWaitsForTheWaitTime) {
  KeyDecoder decoder(50);
  decoder.feed("\x1b", 100);
  EXPECT_FALSE(decoder.next(100).has_value());
  EXPECT_EQ(decoder.settle_at_ms(), 150);
  EXPECT_FALSE(decoder.next(149).has_value());
  EXPECT_EQ(drain(decoder, 150), (std::vector<InputEvent>{key("\x1b", 0, 1)}));
  EXPECT_FALSE(decoder.settle_at_ms().has_value());
  EXPECT_TRUE(decoder.idle());
}

TEST(KeyDecoder, EscTellsKeyFromSequenceByTime) {
  const struct {
    const char* name;
    std::string rest;
    std::int64_t gap_ms;
    std::vector<InputEvent> want;
  } cases[] = {
      {"sequence within the wait", "[A", 20, {key(kKeyUp, 0, 72)}},
      {"Esc then keys after the wait",
       "[A",
       80,
       {key("\x1b", 0, 1), key("[", 0, 26), key("A", S, 30)}},
      {"Alt+X within the wait", "x", 49, {key(ext(45), A, 45)}},
      {"Esc then x after the wait", "x", 50, {key("\x1b", 0, 1), key("x", 0, 45)}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder(50);
    decoder.feed("\x1b", 0);
    std::vector<InputEvent> got = drain(decoder, c.gap_ms);
    decoder.feed(c.rest, c.gap_ms);
    for (const InputEvent& ev : drain(decoder, c.gap_ms)) got.push_back(ev);
    for (const InputEvent& ev : drain(decoder, c.gap_ms + 1000)) got.push_back(ev);
    EXPECT_EQ(got, c.want) << c.name << ": " << describe(got);
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsIsJoined) {
  KeyDecoder decoder;
  decoder.feed("\x1b[1;", 0);
  EXPECT_TRUE(drain(decoder, 10).empty());
  decoder.feed("5A", 20);  // within the wait from the last bytes
  EXPECT_EQ(drain(decoder, 20), (std::vector<InputEvent>{key(ext(141), C, 72)}));
}

TEST(KeyDecoder, TruncatedSequenceIsDroppedWhole) {
  const struct {
    const char* name;
    std::string fragment;
  } cases[] = {
      {"CSI with a parameter", "\x1b[1"},
      {"CSI with modifier", "\x1b[1;5"},
      {"SGR mouse report", "\x1b[<0;12"},
      {"function key", "\x1b[15"},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    decoder.feed("a" + c.fragment, 0);
    std::vector<InputEvent> got = drain(decoder, 0);
    for (const InputEvent& ev : drain(decoder, 100)) got.push_back(ev);
    decoder.feed("b", 200);
    for (const InputEvent& ev : drain(decoder, 200)) got.push_back(ev);
    EXPECT_EQ(got, (std::vector<InputEvent>{key("a", 0, 30), key("b", 0, 48)}))
        << c.name << ": " << describe(got);
  }
}

TEST(KeyDecoder, ShortEscPrefixesAfterTheWaitAreAltKeys) {
  // Alt+O and Alt+[ send what a cut-off SS3 or CSI looks like; alone they are keys.
  EXPECT_EQ(decode("\x1bo"), (std::vector<InputEvent>{key(ext(24), A, 24)}));
  EXPECT_EQ(decode("\x1bO"), (std::vector<InputEvent>{key(ext(24), A | S, 24)}));
  EXPECT_EQ(decode("\x1b["), (std::vector<InputEvent>{key(ext(26), A, 26)}));
}

TEST(KeyDecoder, SettleResolvesAtOnce) {
  KeyDecoder decoder;
  decoder.feed("\x1b", 0);
  decoder.settle();
  EXPECT_EQ(drain(decoder, 0), (std::vector<InputEvent>{key("\x1b", 0, 1)}));
}

TEST(KeyDecoder, LongInputBeyondTheBufferIsKeptWhole) {
  const std::string paste(10000, 'q');
  KeyDecoder decoder;
  decoder.feed(paste + "\x1b[B", 0);
  const std::vector<InputEvent> got = drain(decoder, 0);
  ASSERT_EQ(got.size(), paste.size() + 1);
  EXPECT_EQ(got.front(), key("q", 0, 16));
  EXPECT_EQ(got.back(), key(kKeyDown, 0, 80));
}

TEST(KeyCodes, EventForGivesTheKeyPressBehindACode) {
  const struct {
    KeyCode code;
    KeyEvent want;
  } cases[] = {
      {"a", {"a", 0, 30}},
      {"Z", {"Z", S, 44}},
      {"\r", {"\r", 0, 28}},
      {"\x1b", {"\x1b", 0, 1}},
      {"\x03", {"\x03", C, 46}},
      {kKeyF1, {kKeyF1, 0, 59}},
      {kKeyF12, {kKeyF12, 0, 88}},
      {ext(84), {ext(84), S, 59}},
      {ext(141), {ext(141), C, 72}},
      {ext(45), {ext(45), A, 45}},
      {ext(120), {ext(120), A, 2}},
      {kKeyPgDn, {kKeyPgDn, 0, 81}},
      {kKeyShiftTab, {kKeyShiftTab, S, 15}},
      {"\x82", {"\x82", 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key::event_for(c.code), c.want) << describe(KeyEvent{c.code, 0, 0});
}

TEST(KeyCodes, ShiftStatesMatchIgnoringLocksAndShiftSide) {
  const struct {
    int defined;
    int pressed;
    bool match;
  } cases[] = {
      {0, 0, true},
      {shift::kNumLock, 0, true},
      {shift::kCapsLock | shift::kAlt, shift::kAlt, true},
      {shift::kRightShift, shift::kLeftShift, true},
      {shift::kLeftShift | shift::kRightShift, shift::kLeftShift, true},
      {0, shift::kLeftShift, false},
      {shift::kCtrl, shift::kCtrl | shift::kAlt, false},
      {shift::kNumLock | shift::kCtrl, 0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(key::shift_states_match(c.defined, c.pressed), c.match)
        << c.defined << " vs " << c.pressed;
}

}  // namespace
}  // namespace kp
