// The short-name listings of host directories: which host name each 8.3 name of a
// directory stands for, read from the directory in byte order and kept, in this
// process's memory and in the machine directory's store (names/), while the directory
// shows the same stat. One cache serves the whole process (every HostDos of it); the
// store is the machine's, so the next program of the machine finds the names too.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/clock.h"
#include "platform/dos/host_fs.h"

namespace kp::host_fs {

// Keeps listings of large folders (and of small ones where a name was not found as it
// is) in `dir` from now on, beside this process's memory.
void set_short_name_store(const std::filesystem::path& dir);

// `host_clock` in what follows is the host's wall clock that the directories' times are
// stamped by: a listing read well after its directory's last change by that clock is
// kept and used again (tests move a clock instead of waiting).

// The entries of a host directory in byte order of their host names; with `wanted`, only
// those whose DOS name it accepts (the others are not looked at on the host at all).
// `dir_st` is the directory's fstat, `dir` its host path for errors. `read_only` false
// leaves the read-only bits unasked where only the host could tell them.
std::vector<HostEntry> list_host_dir(const Clock& host_clock, int dir_fd, const struct stat& dir_st,
                                     const std::string& dir,
                                     const std::function<bool(std::string_view)>& wanted = {},
                                     bool read_only = true);

// The directories of a host directory in byte order of their host names, "." and ".."
// left out, with their DOS names and attributes (their stat only as far as its kind):
// the kinds the directory reported when it was read decide, and only an entry of
// unknown kind (or of a listing from the store) is looked at on the host. A link is no
// directory here, as everywhere.
std::vector<HostEntry> list_host_subdirectories(const Clock& host_clock, int dir_fd,
                                                const struct stat& dir_st, const std::string& dir);

// Whether the directory may be listed: the answer the listing itself would give,
// without listing it.
bool listable(int dir_fd, const struct stat& st);

// Whether a listing of the directory whose fstat is `dir_st`, kept in this process's
// memory and still the directory's, shows that no host name appears as `dos_name` (a
// canonical 8.3 name); false where none is kept.
bool listed_missing(const struct stat& dir_st, const std::string& dos_name);

// How find_host_entry looks: `read_only` false leaves an entry's read-only bit unasked
// where only the host could tell it (see describe_entry); `exact_missing`: the host name
// that is `dos_name` itself was just found missing (an open of it), so only the other
// host names are looked at.
struct FindHow {
  bool read_only = true;
  bool exact_missing = false;
};

// The entry that appears as `dos_name` (a canonical 8.3 name) in the host directory
// open as `dir_fd`, whose own stat is `dir_st`; nothing when there is none.
std::optional<HostEntry> find_host_entry(const Clock& host_clock, int dir_fd,
                                         const struct stat& dir_st, const std::string& dir,
                                         const std::string& dos_name, FindHow how = {});

}  // namespace kp::host_fs
