// The console output of a run driven from a Linux shell, as text for a host descriptor
// (standard output or standard error): code page 437 as UTF-8 and DOS line ends (CR LF)
// as Unix ones (LF), so `kpdos /C DIR | grep` reads like any Unix tool's output.
#pragma once

#include <cstdint>
#include <string>

namespace kp {

class HostTextOutput {
 public:
  explicit HostTextOutput(int fd) : fd_(fd) {}
  ~HostTextOutput() { flush(); }
  HostTextOutput(const HostTextOutput&) = delete;
  HostTextOutput& operator=(const HostTextOutput&) = delete;

  // One byte as the console took it: text or a control (CR, LF, BS, TAB, BEL). Whole
  // lines are written at once; a CR waits for the byte after it.
  void put(std::uint8_t byte);
  // Writes what is held (a held CR stays, as it may yet end a line).
  void flush();
  // Everything, a held CR too: nothing more follows.
  void finish();

  // The text as it would be written (for tests): appends to `out`, holding a lone CR
  // in `cr_held` across calls.
  static void translate(std::uint8_t byte, bool& cr_held, std::string& out);

 private:
  int fd_;
  bool cr_held_ = false;
  std::string pending_;
};

}  // namespace kp
