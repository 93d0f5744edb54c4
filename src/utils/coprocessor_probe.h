// The coprocessor probe (PROBE87): writes 1 into record 1 of x87.dat in the current
// directory, the record number formed by the coprocessor itself, so that the value is
// written only where a coprocessor answers. The host's processor reports its own floating
// point unit; the probe refuses to start without one ("No 8087") and writes nothing.
//
// The caller's side of the protocol: write 0, run the probe, read the record (1 or more:
// present; the probe not starting keeps 0).
#pragma once

#include <cstdint>

namespace kp {

class Dos;
class Screen;

inline constexpr char kNoCoprocessorText[] = "No 8087";

// Whether the host processor reports a floating point unit of its own.
bool host_has_coprocessor();
// The integer 1 loaded into the coprocessor and stored back as a 32-bit integer.
std::int32_t coprocessor_one();

// The probe: without a coprocessor the message on the screen and false; with one,
// x87.dat of the current directory holds 1 and true.
bool run_coprocessor_probe(Dos& dos, Screen& screen, bool coprocessor_present);

}  // namespace kp
