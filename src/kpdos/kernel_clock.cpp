// Setting the machine's clock offset for DATE and TIME.
#include "kpdos/kernel_clock.h"

#include "platform/core/errors.h"

namespace kp {

void KernelClockSetter::set_date(int year, int month, int day) {
  if (!set_dos_date(kernel_, clock_, year, month, day))
    throw DosError(ErrorCode::IllegalFunctionCall, "date");
  // Reached only when the date was accepted, since the throw above leaves first; a refused date
  // never touches the machine's offset.
  if (machine_) machine_->clock_offset_s = kernel_.clock_offset_s;
}

void KernelClockSetter::set_time(int hour, int minute, int second) {
  if (!set_dos_time(kernel_, clock_, hour, minute, second))
    throw DosError(ErrorCode::IllegalFunctionCall, "time");
  // Date and time share this one offset, so the copy replaces the machine's date shift too.
  if (machine_) machine_->clock_offset_s = kernel_.clock_offset_s;
}

}  // namespace kp
