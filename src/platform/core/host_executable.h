// What kind of host program a file is, from its first bytes: the program search and the
// child runner's start of a script both look at it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kp {

enum class HostExecutable { None, Elf, Script };
// What a regular file is, from its first bytes ("\x7f" "ELF", or "#!").
HostExecutable host_executable_kind(const std::filesystem::path& file);

// A program file as one read of its start shows it: its kind and, for a file of at most
// `whole_limit` bytes, its whole text (a stub or a stand-in is told from that without
// reading the file again).
struct HostProgramHead {
  HostExecutable kind = HostExecutable::None;
  bool whole = false;  // `text` is the whole file
  std::string text;    // the whole file, when `whole`
};
HostProgramHead read_host_program_head(const std::filesystem::path& file, std::size_t whole_limit);

// Whether `file` is this process's own program file (the file /proc/self/exe names, as
// device and inode; looked up once per process).
bool is_own_program_file(const std::filesystem::path& file);

}  // namespace kp
