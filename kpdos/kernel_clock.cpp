// Setting the machine's clock offset for DATE and TIME.
#include "kpdos/kernel_clock.h"

#include "platform/dos/errors.h"

namespace kp {

void KernelClockSetter::set_date(int year, int month, int day) {
  if (!set_dos_date(kernel_, clock_, year, month, day))
    throw DosError(ErrorCode::IllegalFunctionCall, "date");
}

void KernelClockSetter::set_time(int hour, int minute, int second) {
  if (!set_dos_time(kernel_, clock_, hour, minute, second))
    throw DosError(ErrorCode::IllegalFunctionCall, "time");
}

}  // namespace kp
