// Command-line parsing: the command word, arguments, redirection and batch expansion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kpdos/interpreter.h"
#include "platform/dos/dos_environment.h"

namespace kp {
namespace {

// One line and the parts it must split into. The drive field is 0 unless the word is only a letter
// and a colon; then it holds the letter in upper case, so "c:" gives 'C'.
struct WordCase {
  const char* line;
  const char* name;
  const char* tail;
  bool builtin;
  char drive;
};

// A built-in name ends at the first delimiter, dot, slash or backslash, is returned in upper case,
// and leaves that character in the tail: "cd\\kivopane" gives CD and "\\kivopane". Any other word
// keeps its case, dots and path, so "KPVIEW.EXE readme" is cut only at the blank. Delimiters
// before the word are skipped, as in "  ;,ver".
TEST(CommandWordTest, NameEndsAsDosEndsIt) {
  const WordCase cases[] = {
      {"dir /w", "DIR", " /w", true, 0},
      {"DIR/W", "DIR", "/W", true, 0},
      {"cd..", "CD", "..", true, 0},
      {"CD\\", "CD", "\\", true, 0},
      {"cd\\kivopane", "CD", "\\kivopane", true, 0},
      {"echo.", "ECHO", ".", true, 0},
      {"DIR.BAT", "DIR", ".BAT", true, 0},
      {"dir\\sub", "DIR", "\\sub", true, 0},
      {"TYPE.TXT/P", "TYPE", ".TXT/P", true, 0},
      {"KPVIEW.EXE readme", "KPVIEW.EXE", " readme", false, 0},
      {"C:\\X\\Y.BAT", "C:\\X\\Y.BAT", "", false, 0},
      {"\\KIVOPANE\\KP.BAT", "\\KIVOPANE\\KP.BAT", "", false, 0},
      {"ECHO,hi", "ECHO", ",hi", true, 0},
      {"set=x", "SET", "=x", true, 0},
      {"copy a+b c", "COPY", " a+b c", true, 0},
      {"  ;,ver", "VER", "", true, 0},
      {"KIVOPANE", "KIVOPANE", "", false, 0},
      {"kpo", "kpo", "", false, 0},
      {"C:\\DOS\\EDIT.COM readme", "C:\\DOS\\EDIT.COM", " readme", false, 0},
      {"edit.com;x", "edit.com", ";x", false, 0},
      {"prog+x", "prog", "+x", false, 0},
      {"DIRS", "DIRS", "", false, 0},  // a longer name is not the built-in
      {"c:", "c:", "", false, 'C'},
      {"D:  ", "D:", "", false, 'D'},
      {"c:kp", "c:kp", "", false, 0},  // a program on drive C:, not a drive change
      {"", "", "", false, 0},
      {"   ", "", "", false, 0},
  };
  for (const auto& c : cases) {
    const CommandWord w = parse_command_word(c.line);
    EXPECT_EQ(w.name, c.name) << c.line;
    EXPECT_EQ(w.tail, c.tail) << c.line;
    EXPECT_EQ(w.builtin, c.builtin) << c.line;
    EXPECT_EQ(w.drive, c.drive) << c.line;
  }
}

// A slash starts a new argument even without a blank before it, so "*.cfg/w" gives two. Quotes
// hold blanks together and stay in the argument. A run of delimiters makes no empty arguments:
// ",,;" gives none.
TEST(ArgumentsTest, SplitOnDosDelimitersAndSwitches) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {" a b", {"a", "b"}},
      {"a,b;c=d\te", {"a", "b", "c", "d", "e"}},
      {"/W/P", {"/W", "/P"}},
      {"*.cfg/w", {"*.cfg", "/w"}},
      {"\"two words\" x", {"\"two words\"", "x"}},
      {",,;", {}},
      {"", {}},
  };
  for (const auto& [tail, want] : cases) EXPECT_EQ(split_arguments(tail), want) << tail;
}

struct RedirectCase {
  const char* line;
  const char* rest;
  const char* input;
  const char* output;
  bool append;
  bool bad;
};

// Only the sign and its file name are cut out, so blanks around them remain: "sort < in.txt >
// out.txt" leaves "sort" with two blanks. The file name ends at a blank, which is why "type a>b c"
// keeps "c" as an argument.
TEST(RedirectionTest, StrippedFromTheLine) {
  const RedirectCase cases[] = {
      {"dir > list.txt", "dir ", "", "list.txt", false, false},
      {"echo hi>out", "echo hi", "", "out", false, false},
      {"echo hi >> log.txt", "echo hi ", "", "log.txt", true, false},
      {"sort < in.txt > out.txt", "sort  ", "in.txt", "out.txt", false, false},
      {"type a>b c", "type a c", "", "b", false, false},
      {"prog >nul", "prog ", "", "nul", false, false},
      {"echo \"a > b\"", "echo \"a > b\"", "", "", false, false},  // quoted: no redirection
      {"echo x >", "echo x ", "", "", false, true},
      {"echo a>one>two", "echo a", "", "two", false, false},  // the last one wins
  };
  for (const auto& c : cases) {
    // A fresh object for each line keeps the append or bad flag of one case out of the next.
    Redirection r;
    EXPECT_EQ(strip_redirection(c.line, r), c.rest) << c.line;
    EXPECT_EQ(r.input, c.input) << c.line;
    EXPECT_EQ(r.output, c.output) << c.line;
    EXPECT_EQ(r.append, c.append) << c.line;
    EXPECT_EQ(r.bad, c.bad) << c.line;
  }
}

// A parameter or variable that is not set expands to nothing, and "%%" becomes one percent sign,
// so the variable of a FOR line survives as "%f".
TEST(BatchExpansionTest, ParametersVariablesAndPercentSigns) {
  const DosEnvironment env{"FILE=kp.dos", "PATH=C:\\"};
  const std::vector<std::string> params{"TEST", "one", "two"};
  const std::pair<const char*, const char*> cases[] = {
      {"if exist %file% goto end", "if exist kp.dos goto end"},
      {"%File%", "kp.dos"},  // names in any case
      {"echo %0 %1 %2 %3.", "echo TEST one two ."},
      {"echo %unset%!", "echo !"},
      {"for %%f in (*.*) do echo %%f", "for %f in (*.*) do echo %f"},
      {"100%%", "100%"},
      {"50% off", "50 off"},  // a lone % is dropped
      {"%PATH%;C:\\DOS", "C:\\;C:\\DOS"},
  };
  for (const auto& [line, want] : cases)
    EXPECT_EQ(expand_batch_line(line, params, env), want) << line;
}

}  // namespace
}  // namespace kp
