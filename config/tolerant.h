// Steps of the configuration screen that a DOS failure must not stop: a settings file
// that cannot be read shows as missing, a log entry that cannot be written is lost.
#pragma once

#include <type_traits>

#include "platform/core/errors.h"

namespace kp {

// The step's value, or the value-initialised one when it fails with a DosError.
template <class Step>
auto or_default(Step&& step) -> std::invoke_result_t<Step> {
  using Result = std::invoke_result_t<Step>;
  try {
    return step();
  } catch (const DosError&) {
    if constexpr (!std::is_void_v<Result>) return Result{};
  }
}

}  // namespace kp
