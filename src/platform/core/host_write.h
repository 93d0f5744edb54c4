// Writing to a host descriptor the way DOS's devices and redirections need it.
#pragma once

#include <string_view>

namespace kp {

// Writes all bytes to fd; returns 0 or the errno of the failure. A reader that has gone
// away gives EPIPE here instead of a SIGPIPE that would end the whole program: the signal
// is held back for this thread during the write, and taken away if the write raised it.
int write_all_bytes(int fd, std::string_view bytes);

}  // namespace kp
