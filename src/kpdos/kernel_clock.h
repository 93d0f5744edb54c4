// The DATE and TIME commands' way to set the machine's clock: the offset in the DOS
// kernel state that every process of the machine shares (the host clock never changes).
#pragma once

#include "kpdos/interpreter.h"
#include "platform/core/clock.h"
#include "platform/core/kernel_state.h"

namespace kp {

class KernelClockSetter final : public ClockSetter {
 public:
  // `machine`: the machine's own kernel state when `kernel` is an outside session's; the
  // PC's clock is one, so a session's DATE and TIME set it there too.
  KernelClockSetter(KernelState& kernel, const Clock& clock, KernelState* machine = nullptr)
      : kernel_(kernel), clock_(clock), machine_(machine) {}
  // A date or time that does not exist: DosError IllegalFunctionCall, nothing changed.
  void set_date(int year, int month, int day) override;
  void set_time(int hour, int minute, int second) override;

 private:
  KernelState& kernel_;
  const Clock& clock_;
  KernelState* machine_ = nullptr;
};

}  // namespace kp
