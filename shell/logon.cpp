// The stand-in log-on procedure.
#include "shell/logon.h"

namespace kp {

bool NoLogon::run(Devices&, ShellState&, int) {
  return false;
}

}  // namespace kp
