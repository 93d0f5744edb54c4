// Steps that a DOS failure must not stop. A full or write-protected disk, or a settings
// file that cannot be read, must not keep the shell from showing its menu, CONFIG from
// showing its screen, or either from ending: a read that fails reads as a missing file,
// and a write (or removal, or directory change) that fails loses only its own effect.
#pragma once

#include <type_traits>

#include "platform/core/errors.h"

namespace kp {

// The value a read gives, or the value-initialised one (what a missing file reads as,
// once decoded) when the read fails with a DosError.
template <class Read>
auto read_or_blank(Read&& read) -> std::invoke_result_t<Read> {
  try {
    return read();
  } catch (const DosError&) {
    return std::invoke_result_t<Read>{};
  }
}

// Runs a step whose failure only loses its own effect; true when it went through.
template <class Step>
bool write_or_skip(Step&& step) {
  try {
    step();
    return true;
  } catch (const DosError&) {
    return false;
  }
}

}  // namespace kp
