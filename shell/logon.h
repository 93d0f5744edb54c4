// The log-on procedure as the start-up calls it: with the shell state (user number text
// in and out, colours, video type, background, saver timeout, mouse flag, program
// directory) and the log-on switch, returning whether it must be called again (a wrong
// password or a time-out). The procedure with its screens is built on this interface;
// until then NoLogon stands in, which returns at once, as the log-on does when no users
// are defined.
#pragma once

namespace kp {

struct Devices;
struct ShellState;

class Logon {
 public:
  virtual ~Logon() = default;
  // True: call again. May change state.user_number_text (and setup1.dat).
  virtual bool run(Devices& devices, ShellState& state, int logon_switch) = 0;
};

// Nobody logs on.
class NoLogon final : public Logon {
 public:
  bool run(Devices& devices, ShellState& state, int logon_switch) override;
};

}  // namespace kp
