// The DOS kernel's global state of one machine: the current drive, the current directory
// of every drive, the clock offset set by DATE and TIME, and the root process for the
// virtual reset. On a PC a child's CD or drive change holds for its parent; here every
// program is a host process, so this state is a small file of the machine directory that
// every process maps (or a block of process memory when headless).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/clock.h"

struct stat;

namespace kp {

inline constexpr std::uint32_t kKernelMagic = 0x4b504b31;  // "KPK1"

// The shared layout. Plain data only: it lives in a file mapped by several processes.
struct KernelState {
  std::uint32_t magic = kKernelMagic;
  std::uint32_t size = sizeof(KernelState);
  char current_drive = 'C';  // 'A'..'Z'
  std::uint8_t pad[3] = {};
  // Current directory of each drive A..Z in DOS form without the drive ("\KIVOPANE";
  // "\" at the root), NUL-terminated.
  char current_dir[26][68] = {};
  // Seconds added to the host clock to give the machine's date and time.
  std::int64_t clock_offset_s = 0;
  // Host process id of the machine's first process (the one a virtual reset restarts).
  std::int32_t root_pid = 0;
  // Set by whoever asks for a virtual reset; the root process clears it when it acts.
  std::uint32_t reset_requested = 0;
  // Bumped by every reset request, so a waiting process sees a new one.
  std::uint32_t reset_generation = 0;
};

class KernelMemory {
 public:
  // Maps (creating and initialising when missing or of the wrong layout) the shared file.
  // Failure: std::runtime_error naming the file.
  static std::unique_ptr<KernelMemory> map_file(const std::filesystem::path& file);
  // Private memory, for the headless platform and tests.
  static std::unique_ptr<KernelMemory> in_process();

  ~KernelMemory();
  KernelMemory(const KernelMemory&) = delete;
  KernelMemory& operator=(const KernelMemory&) = delete;

  KernelState& state() { return *state_; }
  const KernelState& state() const { return *state_; }

 private:
  KernelMemory(KernelState* state, std::size_t mapped_bytes);
  KernelState* state_ = nullptr;
  std::size_t mapped_bytes_ = 0;  // 0 for process memory
};

// Opens (creating when missing) one of the machine's own files (video.mem, kernel.mem,
// root.lock) for reading and writing: never through a symbolic link, and only a regular
// file (a pipe put there would hang the machine, a device or a link would have its target
// overwritten). The descriptor, or -1 with errno set (ELOOP for a link, EINVAL for what
// is not a regular file); with `st`, the file's status as opened. The descriptor is left
// non-blocking, which a regular file does not heed (it is mapped or locked, never waited
// on).
int open_machine_file(const std::filesystem::path& file, struct stat* st = nullptr);

// Maps one of the machine's own files for reading only, as another process shares it (a
// picture taken from outside must not disturb the machine): never through a link, only a
// regular file of exactly `bytes`. nullptr when it is missing or of another size; the
// caller unmaps it (munmap with `bytes`).
const void* map_machine_file_read_only(const std::filesystem::path& file, std::size_t bytes);

// Fresh state: drive C:, every drive at its root, no clock offset, no root process.
void reset_kernel_state(KernelState& ks);

// The current directory of a drive ('A'..'Z', any case): "\" or "\DIR\SUB", in the
// normal form of a typed path ("." and ".." taken away, never above the root, names in
// upper case); what is not a valid DOS directory reads as the root.
std::string kernel_current_dir(const KernelState& ks, char drive);
// Stores a current directory (DOS form without the drive); false when it is too long.
bool set_kernel_current_dir(KernelState& ks, char drive, std::string_view dos_dir);

// The machine's clock: the host clock plus the offset.
std::chrono::system_clock::time_point dos_now(const KernelState& ks, const Clock& clock);
// Set the machine's date or time (local time) by changing the offset only; the host clock
// is never changed. False, and nothing changed, for a date or time that does not exist.
bool set_dos_date(KernelState& ks, const Clock& clock, int year, int month, int day);
bool set_dos_time(KernelState& ks, const Clock& clock, int hour, int minute, int second);

}  // namespace kp
