// The DOS environment: the NAME=value strings of the DOS world (COMSPEC, PATH, PROMPT and
// whatever SET adds), apart from the host environment. A program of the machine passes
// it to the programs it starts in one host variable, KPDOS_ENV: the entries NAME=value
// joined by the byte 0x1E, in their order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/machine_names.h"

namespace kp {

inline constexpr const char* kDefaultComspec = "C:\\COMMAND.COM";

// Entries "NAME=value" in order; names upper case, each name once.
using DosEnvironment = std::vector<std::string>;

// The most an environment holds, as DOS's largest environment block: every entry with
// its terminating NUL, plus the NUL that ends the block.
inline constexpr std::size_t kMaxDosEnvironmentBytes = 32768;
// The bytes the environment takes in that form.
std::size_t dos_environment_bytes(const DosEnvironment& env);

// COMSPEC=C:\COMMAND.COM, PATH=C:\, PROMPT=$P$G: what a freshly booted machine holds.
DosEnvironment default_dos_environment();

// The value of a name (any case), or "" when it is not set.
std::string dos_env_get(const DosEnvironment& env, std::string_view name);
// Sets a name (stored upper case, in place when it exists, else at the end); an empty
// value removes the name, as SET NAME= does. The byte 0x1E and NUL cannot travel in
// KPDOS_ENV and are dropped from the value. False, and nothing changed, when the
// environment would grow past kMaxDosEnvironmentBytes ("Out of environment space").
bool dos_env_set(DosEnvironment& env, std::string_view name, std::string_view value);

std::string encode_dos_environment(const DosEnvironment& env);
// Entries without "=" or with an empty name are dropped; names upper-cased; a repeated
// name keeps its last value; entries that do not fit in the DOS bound are dropped.
DosEnvironment decode_dos_environment(std::string_view encoded);

// The DOS environment this process inherited through KPDOS_ENV, or the default one when
// the variable is not set.
DosEnvironment inherited_dos_environment();

}  // namespace kp
