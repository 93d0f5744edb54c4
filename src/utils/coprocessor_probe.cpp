// The coprocessor probe.
#include "utils/coprocessor_probe.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <string>

#include "data/record_codec.h"
#include "data/settings.h"
#include "platform/dos/dos.h"
#include "platform/video/screen.h"

namespace kp {

bool host_has_coprocessor() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (edx & 1u) != 0;  // FPU: the floating point unit is on the chip
#else
  return true;  // every other host processor this builds for does floating point itself
#endif
}

std::int32_t coprocessor_one() {
#if defined(__x86_64__) || defined(__i386__)
  const std::int16_t one = 1;
  std::int32_t out = 0;
  asm volatile("filds %1\n\tfistpl %0" : "=m"(out) : "m"(one));
  return out;
#else
  volatile double one = 1.0;
  return static_cast<std::int32_t>(one);
#endif
}

bool run_coprocessor_probe(Dos& dos, Screen& screen, bool coprocessor_present) {
  if (!coprocessor_present) {
    screen.print(kNoCoprocessorText, true);
    return false;
  }
  auto file = dos.open(kX87Dat, OpenMode::Random, 2);
  RecordWriter w;
  w.int16(1);
  file->write_record(coprocessor_one(), w.bytes());
  return true;
}

}  // namespace kp
