// The log-on procedure and its screen.
#include "config/logon.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "config/user_password.h"
#include "data/record_codec.h"
#include "data/settings.h"
#include "data/tolerant.h"
#include "data/user_file.h"
#include "log/activity_log.h"
#include "platform/core/errors.h"
#include "platform/devices.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "ui/draw.h"
#include "ui/message.h"
#include "ui/palette.h"

namespace kp {

namespace {

constexpr std::uint8_t kUpperHalf = 223;
constexpr std::uint8_t kFullBlock = 219;

constexpr int kBoxLeft = 20;
constexpr int kBoxRight = 60;  // the block sides; the shadow is column 61
constexpr int kTitleTop = 2;
constexpr int kPasswordTop = 11;
constexpr int kProductRow = 3;
constexpr int kProductCol = 35;
constexpr int kPromptRow = 12;
constexpr int kPromptCol = 27;
constexpr int kEchoCol = 43;
constexpr int kEchoWidth = 12;
constexpr char kPromptText[] = "Enter Password: ";
constexpr char kProductName[] = "Kivo Pane ";
constexpr int kTitleBoxColour = 2;
constexpr int kPasswordBoxColour = 6;
constexpr std::size_t kLogNameWidth = 27;

// A box of the log-on screen: a top of half blocks between two full blocks, two rows of
// sides, a bottom of half blocks over black, and the shadow in column 61.
void draw_block_box(Screen& screen, const Palette& palette, int top, Entry ink, int back) {
  const std::uint8_t attr = palette.attr(ink, Plain{back});
  screen.put(top, kBoxLeft, kFullBlock, attr);
  fill(screen, top, kBoxLeft + 1, kBoxRight - 1, kUpperHalf, attr);
  screen.put(top, kBoxRight, kFullBlock, attr);
  for (int row = top + 1; row <= top + 2; ++row) {
    screen.put(row, kBoxLeft, kFullBlock, attr);
    fill(screen, row, kBoxLeft + 1, kBoxRight - 1, ' ', attr);
    screen.put(row, kBoxRight, kFullBlock, attr);
  }
  screen.put(top + 3, kBoxLeft, kUpperHalf, palette.attr(ink, kBackground));
  fill(screen, top + 3, kBoxLeft + 1, kBoxRight, kUpperHalf, palette.attr(ink, Plain{0}));
  // The shadow: the upper half of its first cell keeps the background.
  screen.put(top, kBoxRight + 1, kUpperHalf, palette.attr(kBackground, Plain{0}));
  for (int row = top + 1; row <= top + 3; ++row) screen.put(row, kBoxRight + 1, ' ', 0);
}

void draw_logon_screen(Devices& devices, const LogonInputs& in, const Palette& palette) {
  Screen& screen = devices.screen;
  devices.graphics.ensure_text_mode();
  screen.show_cursor(false);
  screen.color(palette.resolve(Entry::Normal), in.background);
  screen.cls();
  draw_outer_frame(screen, palette);
  draw_block_box(screen, palette, kTitleTop, Entry::Frame, kTitleBoxColour);
  put_text(screen, kProductRow, kProductCol, kProductName,
           palette.attr(Entry::Hot, Plain{kTitleBoxColour}));
  put_text(screen, kProductRow, kProductCol + static_cast<int>(sizeof kProductName - 1),
           in.version_text, palette.attr(Entry::Frame, Plain{kTitleBoxColour}), kBoxRight - 1);
  draw_block_box(screen, palette, kPasswordTop, Entry::Hot, kPasswordBoxColour);
  put_text(screen, kPromptRow, kPromptCol, kPromptText,
           palette.attr(Entry::Text, Plain{kPasswordBoxColour}));
}

// Seconds from the reference time to now, a minute that turned from the fifties to the
// next hour's first ten adding the hour.
int seconds_since(std::string_view now, std::string_view reference) {
  int now_s = seconds_in_hour(now);
  const char now_tens = now.size() > 3 ? now[3] : ' ';
  const char ref_tens = reference.size() > 3 ? reference[3] : ' ';
  if (now_tens == '0' && ref_tens == '5') now_s += 3600;
  return now_s - seconds_in_hour(reference);
}

// What the password prompt ended with.
struct Typed {
  bool timed_out = false;
  std::string text;
};

Typed read_logon_password(Devices& devices, int background) {
  Screen& screen = devices.screen;
  Dos& dos = devices.dos;
  // Invisible: the echo colour is its own background.
  const std::uint8_t echo_attr = background == 0 ? make_attr(7, 7) : make_attr(0, 0);
  const auto echo = [&](const std::string& text) {
    const int shown = std::min(static_cast<int>(text.size()), kEchoWidth);
    if (shown > 0)
      fill(screen, kPromptRow, kEchoCol, kEchoCol + shown - 1,
           static_cast<std::uint8_t>(kPasswordMask), echo_attr);
    screen.locate(kPromptRow, kEchoCol + shown);
  };
  Typed typed;
  std::string reference = dos.time();
  echo(typed.text);
  while (true) {
    // Wait for a key no longer than until the prompt's time could be up; DOS time counts
    // whole seconds, so one more second is allowed for the part of the first.
    const int elapsed = seconds_since(dos.time(), reference);
    const std::int64_t wait_ms = std::clamp<std::int64_t>(
        (kPasswordIdleSeconds + 1 - elapsed) * 1000, 100, (kPasswordIdleSeconds + 1) * 1000);
    KeyCode key = devices.keyboard.wait(wait_ms);
    if (key == kKeyEnter) return typed;
    if (key == kKeyBackspace) {
      if (!typed.text.empty()) {
        typed.text.pop_back();
        fill(screen, kPromptRow, kEchoCol, kEchoCol + kEchoWidth - 1, ' ',
             make_attr(kPasswordBoxColour, kPasswordBoxColour));
        reference = dos.time();
        echo(typed.text);
        continue;
      }
      key.clear();  // nothing to take back: as if no key came
    }
    const std::string now = dos.time();
    if (seconds_since(now, reference) > kPasswordIdleSeconds) {
      typed.timed_out = true;
      return typed;
    }
    if (!key.empty()) {
      // An extended key adds both of its characters.
      if (typed.text.size() + key.size() <= kMaxTypedPassword) typed.text += key;
      reference = now;
      echo(typed.text);
    }
  }
}

// The first user record from 2 on whose password is the typed one; 0 when none is.
struct FoundUser {
  int record = 0;
  UserRecord user;
};

FoundUser find_user(Dos& dos, std::string_view dir, int record_count, std::string_view typed) {
  const int last = std::min(record_count, kMaxUserRecords);
  std::unique_ptr<DosFile> file;
  try {
    file = dos.open(dos_file_in(dir, kUserDat), OpenMode::Random,
                    static_cast<int>(UserRecord::kBytes));
  } catch (const DosError&) {
    return {};
  }
  for (int r = 2; r <= last; ++r) {
    UserRecord user;
    try {
      user = decode_user_record(file->read_record(r));
    } catch (const DosError&) {
      continue;  // a record that cannot be read is blank: nobody's
    }
    if (password_matches(user.password, typed)) return {r, user};
  }
  return {};
}

void log_or_skip(Dos& dos, std::string_view dir, std::string_view entry) {
  try {
    ActivityLog::append(dos, dir, entry);
  } catch (const DosError&) {
    // A full or write-protected disk loses the entry, not the log-on.
  }
}

}  // namespace

int seconds_in_hour(std::string_view time) {
  const auto two = [&](std::size_t at) {
    if (time.size() < at + 2) return 0;
    const char a = time[at], b = time[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return (a - '0') * 10 + (b - '0');
  };
  return two(3) * 60 + two(6);
}

std::string logged_on_entry(std::string_view user_text) {
  return trim_right(user_text.substr(0, std::min(user_text.size(), kLogNameWidth))) +
         kLoggedOnSuffix;
}

LogonResult run_logon(Devices& devices, const LogonInputs& in, const LogonSeams& seams) {
  Dos& dos = devices.dos;
  const std::string& dir = in.program_dir;
  LogonResult result{false, in.user_number_text};
  write_or_skip([&] { write_kp_dat(dos, dir, 0); });
  // The saver (which shows the start picture instead where that is due), or without a
  // saver time-out the start picture alone.
  const Setup8Dat setup8 = read_or_blank([&] { return read_setup8_dat(dos, dir); });
  if (in.saver_timeout_min > 0) {
    if (seams.start_saver)
      seams.start_saver(devices, SaverInputs{in.video_type, setup8, in.mouse, dir});
  } else if (in.video_type == 6) {
    try {
      if (read_kp1_dat(dos) != 1) devices.programs.run(kLogonLogoProgram);
    } catch (const DosError&) {
      // No picture program: the log-on goes on without it.
    }
  }
  if (in.logon_switch == 1) return result;
  const std::optional<UserRecord> header = read_user_record(dos, dir, 1);
  if (!header || header->record_count < 2) return result;

  const Palette palette(in.colours, in.background);
  draw_logon_screen(devices, in, palette);
  const Typed typed = read_logon_password(devices, in.background);
  if (typed.timed_out) {
    result.again = true;
    return result;
  }
  const FoundUser found = find_user(dos, dir, header->record_count, typed.text);
  if (found.record == 0) {
    result.again = true;
    return result;
  }
  if (user_access_level(found.user) == 0) {
    // Without a level the user would get every right; the record must be mended first.
    show_message(devices.screen, devices.keyboard, kDamagedLevelText, 12,
                 centred_col(static_cast<int>(sizeof kDamagedLevelText - 1)),
                 Ink{palette.resolve(Entry::Warning), in.background});
    result.again = true;
    return result;
  }
  const std::string number = std::to_string(found.record);
  write_or_skip([&] {
    Setup1Dat setup1 = read_setup1_dat(dos, dir);
    setup1.user_number = number;
    write_setup1_dat(dos, dir, setup1);
  });
  result.user_number_text = number;
  // A log that cannot be read has no entries to judge.
  if (read_or_blank([&] { return ActivityLog::check_previous_exit(dos, dir); }) ==
      PreviousExit::Improper)
    log_or_skip(dos, dir, kImproperExitEntry);
  log_or_skip(dos, dir, logged_on_entry(found.user.user_text));
  return result;
}

}  // namespace kp
