// The viewer's lines: line ends, character 26, trailing spaces and tabs, the kept width,
// the 10000-line limit, and what a file that cannot be read gives.
#include "viewer/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/dos/dos.h"
#include "viewer_fixture.h"

namespace kp {
namespace {

using Lines = std::vector<std::string>;

Lines collect_whole(std::string_view bytes) {
  LineCollector c;
  c.feed(bytes);
  return c.finish().strings();
}

// The same bytes one at a time: a CR LF split between two reads is one line end.
Lines collect_bytewise(std::string_view bytes) {
  LineCollector c;
  for (const char ch : bytes)
    if (!c.feed(std::string_view(&ch, 1))) break;
  return c.finish().strings();
}

TEST(LineCollectorTest, LineEndsEndOfFileSpacesAndTabs) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const std::string kept_spaces = std::string(100, 'a') + std::string(100, ' ') + "b";
  const std::vector<Case> cases = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\n", {"one"}},
      {"a  \r\nb\tc \nd\re", {"a", "b\tc", "d", "e"}},
      {"\r\n\r\n", {"", ""}},
      {"\r\r\n\n", {"", "", ""}},
      {"  \t  \r\n", {"  \t"}},
      {"ab\x1a"
       "cd\r\nef",
       {"ab"}},
      {"a\r\n\x1a\r\nb", {"a"}},
      {"\x1a", {}},
      {std::string("n\0ul\r\n", 6), {std::string("n\0ul", 4)}},
      {std::string(200, 'x'), {std::string(kKeptLineChars, 'x')}},
      // Spaces inside the kept width stay when text follows them beyond it.
      {kept_spaces, {kept_spaces.substr(0, kKeptLineChars)}},
      {"a" + std::string(5000, ' ') + "\r\nz", {"a", "z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect_whole(c.bytes), c.lines) << "bytes: " << c.bytes.substr(0, 40);
    EXPECT_EQ(collect_bytewise(c.bytes), c.lines) << "bytewise: " << c.bytes.substr(0, 40);
  }
}

TEST(LineCollectorTest, StopsAtTenThousandLines) {
  std::string text;
  for (int i = 1; i <= 10001; ++i) text += std::to_string(i) + "\r\n";
  LineCollector c;
  EXPECT_FALSE(c.feed(text));
  const TextLines lines = c.finish();
  ASSERT_EQ(lines.size(), kMaxViewLines);
  EXPECT_EQ(lines.back(), "10000");
}

TEST(LineCollectorTest, AHugeLineKeepsOnlyItsShownPart) {
  // 5 MB of binary bytes without a line end, then one more line; read in pieces as from
  // a file, nothing of it is held beyond the kept width.
  constexpr std::size_t kBytes = 5 * 1024 * 1024;
  std::size_t given = 0;
  const std::string tail = "\r\nlast";
  const TextLines lines = collect_lines([&](char* out, std::size_t n) -> std::size_t {
    if (given >= kBytes + tail.size()) return 0;
    std::size_t k = 0;
    for (; k < n && given < kBytes; ++k, ++given)
      out[k] = static_cast<char>(given % 7 == 0 ? 0 : 'q');
    for (; k < n && given < kBytes + tail.size(); ++k, ++given) out[k] = tail[given - kBytes];
    return k;
  });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), kKeptLineChars);
  EXPECT_EQ(lines[0][0], '\0');
  EXPECT_EQ(lines[1], "last");
}

TEST(LineCollectorTest, PiecesReadIntoTheKeptBlockGiveTheSameLines) {
  // A file whose size is known is read straight into the block that keeps the lines:
  // long lines, trailing spaces and line ends split across pieces of odd sizes must come
  // out as from one piece fed whole.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += std::string(static_cast<std::size_t>(i * 37 % 300), static_cast<char>('a' + i % 26));
    text += std::string(static_cast<std::size_t>(i % 5), ' ');
    text += i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\n" : "\r");
  }
  text += "tail without end";
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{133}, std::size_t{5000}, text.size()}) {
    std::size_t given = 0;
    const TextLines lines = collect_lines(
        [&](char* out, std::size_t n) -> std::size_t {
          const std::size_t k = std::min({n, piece, text.size() - given});
          std::memcpy(out, text.data() + given, k);
          given += k;
          return k;
        },
        {}, text.size());
    EXPECT_EQ(lines.strings(), collect_whole(text)) << "pieces of " << piece;
  }
}

class ReadTextLinesTest : public test::ViewerTest {};

TEST_F(ReadTextLinesTest, ReadsAFileAndRefusesWhatIsNoFile) {
  EXPECT_EQ(read_text_lines(pc->dos(), file("A.TXT", "one \r\ntwo\t\r\n")).strings(),
            (Lines{"one", "two\t"}));
  EXPECT_EQ(test::error_of([&] { read_text_lines(pc->dos(), "C:\\GONE.TXT"); }),
            ErrorCode::FileNotFound);
  std::filesystem::create_directories(tmp / "drive_c" / "SUB");
  EXPECT_NE(test::error_of([&] { read_text_lines(pc->dos(), "C:\\SUB"); }), ErrorCode::None);
  EXPECT_TRUE(read_text_lines(pc->dos(), "NUL").empty());
}

}  // namespace
}  // namespace kp
