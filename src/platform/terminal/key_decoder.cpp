// Key decoding on top of libtermkey. libtermkey parses the byte stream (UTF-8, C0 codes,
// CSI and SS3 sequences with xterm modifiers, SGR mouse reports) and tells a lone Esc
// from the start of a sequence; this file maps its keys onto the PC keyboard.
//
// Three parts are our own because libtermkey cannot know them:
// - The PC's codes: Shift+F1 = 0 84, Ctrl+Up = 0 141, Alt+X = 0 45, shift flags and scan
//   codes (tables in key_code.cpp).
// - Which terminal family sent the bytes. One decoder must understand xterm, VTE, tmux
//   and the Linux console at once, whatever TERM says (tmux and ssh pass on the keys of
//   the terminal outside). libtermkey's own CSI parser knows the xterm forms; the Linux
//   console's F1-F5 (ESC [ [ A .. E) are only known from the "linux" terminfo entry, so the
//   decoder always loads that entry. It also makes CSI 1~ / 4~ Home and End, as the
//   console, tmux and rxvt mean them (xterm's terminfo would make them Find and Select,
//   and its kf13 entry would turn Shift+F1 into F13).
// - Fragments. When the wait runs out on an unfinished sequence, libtermkey turns
//   "ESC [ 1" into Alt+[ followed by the key "1". Such a fragment is dropped whole; only
//   an Esc with at most one key after it (Esc, Alt+O, Alt+[) is a key press.
#include "platform/terminal/key_decoder.h"

#include <termkey.h>

#include <stdexcept>
#include <vector>

#include "platform/core/cp437.h"

namespace kp {
namespace {

constexpr size_t kBufferBytes = 4096;

int pc_shift(int termkey_mods) {
  int s = 0;
  if (termkey_mods & TERMKEY_KEYMOD_SHIFT) s |= shift::kLeftShift;
  if (termkey_mods & TERMKEY_KEYMOD_CTRL) s |= shift::kCtrl;
  if (termkey_mods & TERMKEY_KEYMOD_ALT) s |= shift::kAlt;
  return s;
}

KeyEvent ordinary(unsigned char ch, int shift_state, int scan) {
  return KeyEvent{KeyCode(1, static_cast<char>(ch)), shift_state, scan};
}

std::optional<InputEvent> extended_key(int scan, int shift_state) {
  if (scan == scan::kDel && (shift_state & shift::kCtrl) && (shift_state & shift::kAlt))
    return ResetEvent{};
  return KeyEvent{key::for_extended_key(scan, shift_state), shift_state, scan};
}

std::optional<InputEvent> from_char(long cp, int mods) {
  int s = pc_shift(mods);
  const bool ctrl = (s & shift::kCtrl) != 0;
  const bool alt = (s & shift::kAlt) != 0;
  // Ctrl+\ is the reset key: byte 28 comes from every terminal.
  if (ctrl && cp == '\\') return ResetEvent{};
  if (cp < 0 || cp > 0x10FFFF) return std::nullopt;
  const bool letter = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (alt) {
    if (cp < 128) {
      const key::CharKey k = key::char_key(static_cast<unsigned char>(cp));
      if (k.shifted) s |= shift::kLeftShift;
      const KeyCode code = key::alt_form(static_cast<unsigned char>(cp));
      if (!code.empty()) return KeyEvent{code, s, k.scan};
    }
    // No Alt code on the PC (Alt+Space, Alt+e acute): the character itself.
    const auto ch = unicode_to_cp437(static_cast<char32_t>(cp));
    if (!ch || *ch < 32) return std::nullopt;
    return ordinary(*ch, s, cp < 128 ? key::char_key(*ch).scan : 0);
  }
  if (ctrl) {
    // Byte 8 and byte 10 are what some terminals send for Backspace and Enter.
    if (cp == 'h') return ordinary(8, s & ~shift::kCtrl, scan::kBackspace);
    if (cp == 'j') return ordinary(13, s & ~shift::kCtrl, scan::kEnter);
    if (letter) {
      const auto lower = static_cast<unsigned char>(cp | 0x20);
      return ordinary(static_cast<unsigned char>(cp & 0x1F), s, key::char_key(lower).scan);
    }
    switch (cp) {
      case ' ':
      case '@':
      case '2':  // NUL: Ctrl+2 gives extended code 3 on the PC
        return KeyEvent{key::extended(3), s, 3};
      case ']':
        return ordinary(29, s, 27);
      case '^':
        return ordinary(30, s | shift::kLeftShift, 7);
      case '_':
        return ordinary(31, s | shift::kLeftShift, 12);
      default:
        return std::nullopt;  // Ctrl with a key the PC gives no code for
    }
  }
  const auto ch = unicode_to_cp437(static_cast<char32_t>(cp));
  if (!ch || *ch < 32 || *ch == 127) return std::nullopt;
  const key::CharKey k = key::char_key(*ch);
  if (k.shifted) s |= shift::kLeftShift;
  return ordinary(*ch, s, k.scan);
}

std::optional<InputEvent> from_keysym(TermKeySym sym, int mods) {
  const int s = pc_shift(mods);
  const bool ctrl = (s & shift::kCtrl) != 0;
  const bool alt = (s & shift::kAlt) != 0;
  switch (sym) {
    case TERMKEY_SYM_UP:
      return extended_key(scan::kUp, s);
    case TERMKEY_SYM_DOWN:
      return extended_key(scan::kDown, s);
    case TERMKEY_SYM_LEFT:
      return extended_key(scan::kLeft, s);
    case TERMKEY_SYM_RIGHT:
      return extended_key(scan::kRight, s);
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND:  // CSI 1~ where no terminfo entry names it Home
      return extended_key(scan::kHome, s);
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:  // CSI 4~ likewise
      return extended_key(scan::kEnd, s);
    case TERMKEY_SYM_PAGEUP:
      return extended_key(scan::kPgUp, s);
    case TERMKEY_SYM_PAGEDOWN:
      return extended_key(scan::kPgDn, s);
    case TERMKEY_SYM_INSERT:
      return extended_key(scan::kIns, s);
    case TERMKEY_SYM_DELETE:
      return extended_key(scan::kDel, s);
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:  // byte 127, which most terminals send for Backspace
      if (alt) return KeyEvent{key::extended(scan::kBackspace), s, scan::kBackspace};
      return ordinary(ctrl ? 127 : 8, s, scan::kBackspace);
    case TERMKEY_SYM_TAB:
      if (alt) return KeyEvent{key::extended(165), s, scan::kTab};
      if (ctrl) return KeyEvent{key::extended(148), s, scan::kTab};
      if (s & shift::kLeftShift) return KeyEvent{key::extended(15), s, scan::kTab};
      return ordinary(9, s, scan::kTab);
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER:
      if (alt) return KeyEvent{key::extended(scan::kEnter), s, scan::kEnter};
      return ordinary(ctrl ? 10 : 13, s, scan::kEnter);
    case TERMKEY_SYM_ESCAPE:
      if (alt) return KeyEvent{key::extended(scan::kEsc), s, scan::kEsc};
      return ordinary(27, s, scan::kEsc);
    case TERMKEY_SYM_SUSPEND:  // byte 26, named by the "linux" terminfo entry
      return from_char('z', mods | TERMKEY_KEYMOD_CTRL);
    case TERMKEY_SYM_SPACE:
      return from_char(' ', mods);
    case TERMKEY_SYM_KPPLUS:
      return from_char('+', mods);
    case TERMKEY_SYM_KPMINUS:
      return from_char('-', mods);
    case TERMKEY_SYM_KPMULT:
      return from_char('*', mods);
    case TERMKEY_SYM_KPDIV:
      return from_char('/', mods);
    case TERMKEY_SYM_KPCOMMA:
      return from_char(',', mods);
    case TERMKEY_SYM_KPPERIOD:
      return from_char('.', mods);
    case TERMKEY_SYM_KPEQUALS:
      return from_char('=', mods);
    default:
      if (sym >= TERMKEY_SYM_KP0 && sym <= TERMKEY_SYM_KP9)
        return from_char('0' + (sym - TERMKEY_SYM_KP0), mods);
      return std::nullopt;  // keys the PC does not have (Help, Undo, keypad Begin, ...)
  }
}

std::optional<InputEvent> from_function(int number, int mods) {
  int scan = 0;
  if (number >= 1 && number <= 10) scan = scan::kF1 + number - 1;
  if (number == 11) scan = scan::kF11;
  if (number == 12) scan = scan::kF12;
  if (scan == 0) return std::nullopt;  // F13 and beyond: no PC key
  return extended_key(scan, pc_shift(mods));
}

std::optional<InputEvent> translate(TermKey* tk, const TermKeyKey& k) {
  switch (k.type) {
    case TERMKEY_TYPE_UNICODE:
      return from_char(k.code.codepoint, k.modifiers);
    case TERMKEY_TYPE_KEYSYM:
      return from_keysym(k.code.sym, k.modifiers);
    case TERMKEY_TYPE_FUNCTION:
      return from_function(k.code.number, k.modifiers);
    case TERMKEY_TYPE_MOUSE: {
      TermKeyMouseEvent ev = TERMKEY_MOUSE_UNKNOWN;
      int button = 0, line = 0, col = 0;
      if (termkey_interpret_mouse(tk, &k, &ev, &button, &line, &col) != TERMKEY_RES_KEY)
        return std::nullopt;
      MouseEvent m{button, MouseAction::Press, line, col};
      switch (ev) {
        case TERMKEY_MOUSE_PRESS:
          break;
        case TERMKEY_MOUSE_DRAG:
          m.action = MouseAction::Drag;
          break;
        case TERMKEY_MOUSE_RELEASE:
          m.action = MouseAction::Release;
          break;
        default:
          return std::nullopt;
      }
      return m;
    }
    default:
      // Unknown CSI sequences, cursor position and mode reports, strings: not keys.
      return std::nullopt;
  }
}

bool is_fragment_start(const TermKeyKey& k) {
  return k.type == TERMKEY_TYPE_UNICODE && (k.modifiers & TERMKEY_KEYMOD_ALT) &&
         (k.code.codepoint == '[' || k.code.codepoint == 'O');
}

}  // namespace

KeyDecoder::KeyDecoder(int esc_wait_ms) : esc_wait_ms_(esc_wait_ms < 0 ? 0 : esc_wait_ms) {}

void KeyDecoder::start() {
  tk_ = termkey_new_abstract("linux",
                             TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOTERMIOS);
  if (tk_ == nullptr) throw std::runtime_error("key decoder: libtermkey could not start");
  termkey_set_buffer_size(tk_, kBufferBytes);
  termkey_set_waittime(tk_, esc_wait_ms_);
}

KeyDecoder::~KeyDecoder() {
  if (tk_ != nullptr) termkey_destroy(tk_);
}

int KeyDecoder::esc_wait_ms() const {
  return esc_wait_ms_;
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return;
  if (tk_ == nullptr) start();
  backlog_.append(bytes);
  last_feed_ms_ = now_ms;
  push_backlog();
}

void KeyDecoder::push_backlog() {
  while (backlog_pos_ < backlog_.size()) {
    const size_t n =
        termkey_push_bytes(tk_, backlog_.data() + backlog_pos_, backlog_.size() - backlog_pos_);
    if (n == 0 || n == static_cast<size_t>(-1)) break;
    backlog_pos_ += n;
  }
  if (backlog_pos_ == backlog_.size()) {
    backlog_.clear();
    backlog_pos_ = 0;
  } else if (backlog_pos_ > kBufferBytes && backlog_pos_ * 2 > backlog_.size()) {
    backlog_.erase(0, backlog_pos_);
    backlog_pos_ = 0;
  }
}

bool KeyDecoder::idle() const {
  if (tk_ == nullptr) return true;  // nothing was ever fed
  return backlog_pos_ == backlog_.size() &&
         termkey_get_buffer_remaining(tk_) == termkey_get_buffer_size(tk_);
}

std::optional<std::int64_t> KeyDecoder::settle_at_ms() const {
  if (!unfinished_) return std::nullopt;
  return last_feed_ms_ + esc_wait_ms();
}

void KeyDecoder::settle() {
  if (tk_ == nullptr) return;
  if (!unfinished_) {
    // next() has not looked yet: see whether the buffer ends in an unfinished sequence.
    TermKeyKey k;
    while (true) {
      const TermKeyResult r = termkey_getkey(tk_, &k);
      if (r == TERMKEY_RES_KEY) {
        if (auto ev = translate(tk_, k)) ready_.push_back(*ev);
        continue;
      }
      if (r == TERMKEY_RES_AGAIN) unfinished_ = true;
      break;
    }
  }
  if (unfinished_) settle_held();
}

void KeyDecoder::settle_held() {
  std::vector<TermKeyKey> keys;
  TermKeyKey k;
  while (termkey_getkey_force(tk_, &k) == TERMKEY_RES_KEY) keys.push_back(k);
  unfinished_ = false;
  if (keys.size() > 1 && is_fragment_start(keys.front())) return;
  for (const TermKeyKey& key : keys)
    if (auto ev = translate(tk_, key)) ready_.push_back(*ev);
}

std::optional<InputEvent> KeyDecoder::next(std::int64_t now_ms) {
  while (true) {
    if (!ready_.empty()) {
      InputEvent ev = std::move(ready_.front());
      ready_.pop_front();
      return ev;
    }
    if (tk_ == nullptr) return std::nullopt;
    push_backlog();
    TermKeyKey k;
    const TermKeyResult r = termkey_getkey(tk_, &k);
    if (r == TERMKEY_RES_KEY) {
      unfinished_ = false;
      if (auto ev = translate(tk_, k)) return ev;
      continue;
    }
    if (r == TERMKEY_RES_AGAIN) {
      unfinished_ = true;
      // A sequence that fills the whole buffer will never finish: settle it now.
      const bool stuck = backlog_pos_ < backlog_.size();
      if (!stuck && now_ms - last_feed_ms_ < esc_wait_ms()) return std::nullopt;
      settle_held();
      continue;
    }
    unfinished_ = false;
    if (backlog_pos_ == backlog_.size()) return std::nullopt;
  }
}

}  // namespace kp
