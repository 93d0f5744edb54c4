// kpview (KPVIEW.EXE on the distribution drive): `KPVIEW FILE` shows a DOS file of the
// machine in the text viewer, in the colours, mouse and printer settings of the shell's
// program directory C:\KIVOPANE (the ready directory's settings where its files are
// missing; nothing is written there). Runs only inside the virtual PC.
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include "programs/programs.h"

#include "data/settings.h"
#include "platform/core/dos_path.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "platform/peripherals/mouse.h"
#include "platform/terminal/keyboard.h"
#include "platform/video/screen.h"
#include "ui/screen_env.h"
#include "viewer/text_viewer.h"

namespace {

constexpr char kProgramDir[] = "C:\\KIVOPANE";

struct ViewSettings {
  std::array<int, 16> colours{};
  int background = 1;
  int printer_type = 1;
  bool mouse = false;
  int key_bar = 1;
};

// The settings as the shell keeps them, read only where the files exist: a first read of a
// missing settings file would create it.
ViewSettings read_view_settings(kp::Dos& dos) {
  ViewSettings s;
  for (int entry = 1; entry < 16; ++entry) s.colours[static_cast<std::size_t>(entry)] = entry;
  try {
    if (dos.exists(kp::join_dos_path(kProgramDir, kp::kSetupDat))) {
      const kp::SetupDat setup = kp::read_setup_dat(dos, kProgramDir);
      for (std::size_t i = 0; i < s.colours.size(); ++i) s.colours[i] = setup.colours[i];
      s.background = setup.background;
      s.printer_type = setup.printer_type;
      s.mouse = setup.mouse == 1;
    }
    if (dos.exists(kp::join_dos_path(kProgramDir, kp::kSetup6Dat)))
      s.key_bar = kp::read_setup6_dat(dos, kProgramDir).key_bar;
  } catch (const kp::DosError&) {
    // An unreadable settings file leaves what was read so far.
  }
  return s;
}

}  // namespace

int kp::programs::kpview(int argc, char** argv) {
  auto pc = kp::Pc::attach("kpview");
  kp::Devices devices = pc->devices();
  kp::Screen& screen = devices.screen;
  try {
    if (argc < 2 || std::string(argv[1]).empty()) {
      screen.print("Required parameter missing", true);
      screen.print("Syntax: KPVIEW [d:][path]filename", true);
      pc->present();
      return 1;
    }
    const std::string path = argv[1];
    ViewSettings settings = read_view_settings(devices.dos);
    const bool mouse = settings.mouse && devices.mouse.reset();
    kp::ScreenEnv env{.devices = devices,
                      .palette = kp::Palette(settings.colours, settings.background),
                      .program_dir = kProgramDir,
                      .mouse = mouse,
                      .key_bar = settings.key_bar,
                      .printer_type = settings.printer_type};
    kp::view_text_file(env, path, kp::dos_upper(kp::dos_name_part(path)));
    if (mouse) devices.mouse.release();
    screen.locate(1, 1);
    screen.show_cursor(true);
    pc->present();
    return 0;
  } catch (const kp::TerminalGone&) {
    return 1;
  } catch (const std::exception& e) {
    pc.reset();  // the terminal back in its normal state before the message
    std::fprintf(stderr, "kpview: %s\n", e.what());
    return 1;
  }
}
