// What kind of host program a file is, from its first bytes: the program search and the
// child runner's start of a script both look at it.
#pragma once

#include <filesystem>

namespace kp {

enum class HostExecutable { None, Elf, Script };
// What a regular file is, from its first bytes ("\x7f" "ELF", or "#!").
HostExecutable host_executable_kind(const std::filesystem::path& file);

}  // namespace kp
