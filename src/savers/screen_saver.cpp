// Starting a screen saver: the start picture on the first start of a VGA machine, else
// the clock or the slinkies; the text screen is handed back as it was.
#include "savers/screen_saver.h"

#include "data/settings.h"
#include "platform/core/errors.h"
#include "platform/devices.h"
#include "platform/dos/dos.h"
#include "platform/dos/program_search.h"
#include "platform/dos/program_starter.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/graphics.h"
#include "platform/video/screen.h"
#include "savers/clock_saver.h"
#include "savers/slinkies.h"
#include "ui/hotkey_scope.h"

namespace kp {

namespace {

constexpr int kVgaVideoType = 6;
constexpr char kStartPictureCommand[] = "kp1.exe";

// Back to the text screen however the saver ends (a key, a button, a hotkey's jump). The
// text cells were never touched: the screen comes back as it was.
class TextScreenGuard {
 public:
  explicit TextScreenGuard(Graphics& graphics) : graphics_(graphics) {}
  ~TextScreenGuard() {
    try {
      graphics_.ensure_text_mode();
    } catch (...) {
    }
  }
  TextScreenGuard(const TextScreenGuard&) = delete;
  TextScreenGuard& operator=(const TextScreenGuard&) = delete;

 private:
  Graphics& graphics_;
};

// The start picture is due while its marker (in the current directory, where the
// picture program keeps it too) does not hold 1.
bool start_picture_due(Dos& dos) {
  try {
    return read_kp1_dat(dos) != 1;
  } catch (const DosError&) {
    return true;
  }
}

// Runs the start picture program through the command interpreter. False when it is found
// nowhere or cannot be started: the saver runs instead, so a machine without the picture
// program still gets its saver.
bool run_start_picture(Devices& devices) {
  Dos& dos = devices.dos;
  try {
    if (!find_program(dos, kStartPictureCommand, dos.getenv("PATH"), HostPrograms{})) return false;
    devices.screen.flush();
    devices.programs.run(kStartPictureCommand);
    return true;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace

void start_screen_saver(Devices& devices, const SaverInputs& inputs) {
  if (!saver_mode(inputs.video_type)) return;
  if (inputs.video_type == kVgaVideoType && start_picture_due(devices.dos) &&
      run_start_picture(devices))
    return;
  // While a saver shows, every key only ends it: no hotkey runs an action behind it (the
  // log-on that follows decides what the user may do).
  HotkeyScope no_hotkeys(devices.keyboard);
  for (int n = Keyboard::kFirstHotkey; n <= Keyboard::kLastHotkey; ++n) no_hotkeys.disable(n);
  TextScreenGuard text(devices.graphics);
  if (inputs.saver.saver_kind > 0) {
    run_slinkies(devices, inputs.video_type, inputs.mouse);
  } else {
    const ClockInputs clock{inputs.video_type, inputs.mouse, inputs.saver.alarm_on,
                            inputs.saver.alarm_time, inputs.saver.clock_style};
    run_clock_saver(devices, clock);
  }
}

}  // namespace kp
