// The names a virtual PC is known by, in one place for every layer: the host variables
// that carry the machine to its processes, the files of the machine directory, the form
// of a program stub and the reset request.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace kp {

// ---- Host variables ----
// The machine directory, for every process of the machine.
inline constexpr const char* kMachineVariable = "KPDOS_MACHINE";
// The token of a running boot: the root process (or a command run of kpdos from outside
// the machine) makes a new one, keeps it as a file named by it in the machine's folder
// kBootTokenFolder for as long as it runs, and hands it to its descendants in this
// variable, so a program knows it runs inside the machine (KPDOS_MACHINE alone may be
// exported by hand).
inline constexpr const char* kBootTokenVariable = "KPDOS_BOOT";
// The DOS environment: its entries NAME=value joined by kDosEnvSeparator.
inline constexpr const char* kDosEnvVariable = "KPDOS_ENV";
inline constexpr char kDosEnvSeparator = '\x1E';
// What the terminal's description offers, as the first program of the machine that read
// it found, so the programs after it need not read it again: "<e><c>:<TERM>", where <e>
// (erasing in colour) and <c> (moving to a column) are '1' or '0'. Used only while TERM
// is the same.
inline constexpr const char* kTerminalVariable = "KPDOS_TERMINAL";

// ---- Files of the machine directory ----
inline constexpr std::string_view kSettingsFile = "machine.ini";
inline constexpr std::string_view kVideoFile = "video.mem";
inline constexpr std::string_view kKernelFile = "kernel.mem";
// The graphics frame as last shown, for pictures of the screen (graphics_mirror.h).
inline constexpr std::string_view kGraphicsFile = "graphics.mem";
// Held locked by the machine's root process for its life: one boot per machine.
inline constexpr std::string_view kRootLockFile = "root.lock";
inline constexpr std::string_view kBootTokenFolder = "boot";
// One folder per command run from outside a booted machine, named by its boot token:
// that session's own video memory and kernel state, so it never draws on the machine's
// screen or moves its current directories. kSessionOwnerLock in it is held locked by
// the run for its life; a folder whose lock is free is left over and is removed.
inline constexpr std::string_view kSessionFolder = "sessions";
inline constexpr std::string_view kSessionOwnerLock = "owner.lock";
// Listings of large host folders kept for the next program (a cache of short names).
inline constexpr std::string_view kShortNameStoreFolder = "names";

// ---- Program stubs ----
// A built program stands in the DOS world as a host script of three lines:
// "#!/bin/sh", a line starting with this marker, and "exec '<program>' "$@"".
inline constexpr std::string_view kStubShebang = "#!/bin/sh";
inline constexpr std::string_view kStubMarker = "# kpdos program stub";
// A stub is about a hundred bytes: a larger file is no stub of ours.
inline constexpr std::size_t kMaxStubBytes = 4096;

// ---- The virtual reset ----
// A requester sets the reset request in the kernel state and sends this signal to the
// root process; the signal alone resets nothing.
inline constexpr int kResetSignal = SIGUSR1;

}  // namespace kp
