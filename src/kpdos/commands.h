// The interpreter's built-in commands: one table from command name to handler. Each
// handler gets the interpreter (its Dos, console, environment and batch control) and the
// command tail as typed after the name ("CD.." gives tail ".."; "DIR /W" gives " /W").
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/core/errors.h"

namespace kp {

class Interpreter;

using CommandHandler = void (*)(Interpreter& interpreter, std::string_view tail);

struct BuiltinCommand {
  std::string_view name;  // upper case
  CommandHandler handler;
};

std::span<const BuiltinCommand> builtin_commands();
// The command of that name (any case), or null.
const BuiltinCommand* find_builtin(std::string_view name);

// The message DOS gives for a failed file service, in its own words ("Access denied").
std::string dos_error_message(ErrorCode code);
// The same for an error of a service: a device's own words where it gives them ("Write
// fault error writing device LPT2").
std::string dos_error_message(const DosError& error);

// The version line of VER and the prompt's $V.
std::string dos_version_text();

// "Sun 12-20-2026" for "12-20-2026" (the DOS date form); the input unchanged when it is
// not a date.
std::string dos_date_with_weekday(std::string_view mm_dd_yyyy);

}  // namespace kp
