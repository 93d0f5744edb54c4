// The main menu screen as the start-up and the dispatcher see it: it shows the current
// group with the shell state and returns one choice (MenuScreen, menu_screen.h).
#pragma once

#include <functional>

#include "shell/flow.h"

namespace kp {

struct Devices;
struct ShellState;

struct MenuChoice {
  int line = kExitLine;  // 1 to 18, plus (page - 1) x 15 for item lines
  // The chosen line's number on the page, 2 for Esc, 1 or 18 for paging, -1 for the
  // saver timeout.
  int action = kExitLine;
  bool companion_request = false;
};

class MainMenu {
 public:
  virtual ~MainMenu() = default;
  // `once_shown`, when set, is work that nothing on the screen waits for: it is done once
  // the menu is first on the terminal, before any key or click is read.
  virtual MenuChoice run(Devices& devices, ShellState& state,
                         const std::function<void()>& once_shown) = 0;
};

}  // namespace kp
