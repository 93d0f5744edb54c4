// The log-on step of the start-up: the shell's state handed to the log-on procedure
// (config/logon.h) and its answer copied back. The start-up calls it again while it
// answers "again" (a wrong password or a time-out).
#pragma once

#include "config/logon.h"

namespace kp {

struct Devices;
struct ShellState;

class Logon {
 public:
  virtual ~Logon() = default;
  // True: call again. May change state.user_number_text (and setup1.dat).
  virtual bool run(Devices& devices, ShellState& state, int logon_switch) = 0;
};

// The log-on procedure on the shell's state.
class UserLogon final : public Logon {
 public:
  explicit UserLogon(LogonSeams seams = {}) : seams_(std::move(seams)) {}
  bool run(Devices& devices, ShellState& state, int logon_switch) override;

 private:
  LogonSeams seams_;
};

// What the log-on procedure is handed from the shell's state.
LogonInputs logon_inputs(const ShellState& state, int logon_switch);

}  // namespace kp
