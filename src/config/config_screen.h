// The configuration screen (F1): the hardware test through the coprocessor probe, then
// the CONFIG menu bar over the status panel, with Video, Color (CONFIG-COLORS), Print,
// Mouse, Fdrv, Date and Time, and the sub-menus CONFIG-USER, CONFIG-MAIN, CONFIG-BOOT and
// CONFIG-OPTIONS. Every change is written at once to its settings file; the screen keeps
// nothing of its own but the probe's answer, and the shell rereads the files at the warm
// restart that follows.
#pragma once

#include <functional>
#include <string>

#include "browse/file_picker.h"

namespace kp {

struct ScreenEnv;

struct ConfigInputs {
  std::string user_identity = "1not defined";  // level digit followed by the user's name
  std::string version_text;
  std::string date_text;
  // The group picker of CONFIG-MAIN and the user database of CONFIG-USER; empty: the
  // system's own (pick_file with the main groups, run_user_database).
  std::function<PickResult(ScreenEnv&)> pick_main_group = {};
  std::function<void(ScreenEnv&)> user_database = {};
};

inline constexpr char kConfigLogEntry[] = " Kivo Pane Config";
inline constexpr char kProbeProgram[] = "PROBE87.EXE";

// From F1 to eXit: logs the entry, writes kp.dat = 1, runs the probe and the menus. On
// eXit the program directory is made current again and the function returns; the caller
// goes on with the warm restart. Function-key hotkeys stay as the caller left them
// (disabled).
void run_config_screen(ScreenEnv& env, const ConfigInputs& inputs);

}  // namespace kp
