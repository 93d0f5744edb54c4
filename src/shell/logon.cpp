// The log-on step on the shell's state.
#include "shell/logon.h"

#include "shell/shell_state.h"

namespace kp {

LogonInputs logon_inputs(const ShellState& state, int logon_switch) {
  LogonInputs in;
  in.user_number_text = state.user_number_text;
  in.colours = state.colours;
  in.background = state.background;
  in.video_type = state.video_type;
  in.saver_timeout_min = state.saver_timeout_min;
  in.mouse = state.mouse_setting == 1;
  in.logon_switch = logon_switch;
  in.program_dir = state.program_dir;
  in.version_text = state.version_text;
  return in;
}

bool UserLogon::run(Devices& devices, ShellState& state, int logon_switch) {
  const LogonResult result = run_logon(devices, logon_inputs(state, logon_switch), seams_);
  state.user_number_text = result.user_number_text;
  return result.again;
}

}  // namespace kp
