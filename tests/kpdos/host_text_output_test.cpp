// The text a run from a Linux shell writes: the console's copy without its escape
// sequences, code page 437 as UTF-8, CR LF as LF, messages kept apart.
#include "kpdos/host_text_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kpdos/ansi_console.h"

namespace kp {
namespace {

std::string translated(std::string_view bytes) {
  std::string out;
  bool cr_held = false;
  for (unsigned char b : bytes) HostTextOutput::translate(b, cr_held, out);
  if (cr_held) out += '\r';
  return out;
}

TEST(HostTextOutputTest, TranslatesCodePageAndLineEnds) {
  const struct {
    const char* dos;
    const char* host;
  } cases[] = {
      {"one\r\ntwo\r\n", "one\ntwo\n"},
      {"\xc9\xcd\xbb caf\x82", "\u2554\u2550\u2557 caf\u00e9"},
      {"50%\rdone\r\n", "50%\rdone\n"},        // a lone CR stays a carriage return
      {"a\tb\a\b", "a\tb\a\b"},                // the console's controls stay controls
      {"\x10\x1e\x7f", "\u25ba\u25b2\u2302"},  // other low codes are the PC's glyphs
      {"end\r", "end\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.dos), c.host) << c.dos;
}

TEST(HostTextOutputTest, ConsoleCopyLeavesOutEscapesAndMarksMessages) {
  auto video = VideoMemory::in_process();
  Screen screen{*video, nullptr};
  AnsiConsole console{screen};
  std::string text;
  std::string messages;
  console.set_text_copy(
      [&](std::uint8_t b, bool message) { (message ? messages : text) += static_cast<char>(b); });
  console.write("\x1b[1;33mC:\\>\x1b[0m");
  console.write_message("File not found\r\n");
  console.write("\x1b[2JX");
  EXPECT_EQ(text, "C:\\>X");
  EXPECT_EQ(messages, "File not found\r\n");
}

}  // namespace
}  // namespace kp
