// The viewer's lines: line ends, character 26, trailing spaces and tabs, the kept width,
// the 10000-line limit, and what a file that cannot be read gives; the lines read where
// they lie (FileLines) against the lines read whole, also for a file that changes.
#include "viewer/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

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

// Reads from `text` as a file would, at most `piece` bytes a call, counting the calls.
struct MemoryFile {
  std::string text;
  std::size_t piece = std::string::npos;
  int reads = 0;
  ReadAt reader() {
    return [this](char* out, std::size_t n, std::uint64_t offset) -> std::size_t {
      ++reads;
      if (offset >= text.size()) return 0;
      const std::size_t k = std::min({n, piece, text.size() - static_cast<std::size_t>(offset)});
      std::memcpy(out, text.data() + offset, k);
      return k;
    };
  }
};

Lines all_lines(const LineSource& lines) {
  Lines out;
  for (std::size_t i = 0; i < lines.size(); ++i) out.emplace_back(lines.line(i));
  return out;
}

Lines file_lines(std::string_view bytes, std::size_t piece = std::string::npos) {
  MemoryFile file{std::string(bytes), piece};
  return all_lines(FileLines(file.reader()));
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
    EXPECT_EQ(file_lines(c.bytes), c.lines) << "where they lie: " << c.bytes.substr(0, 40);
    EXPECT_EQ(file_lines(c.bytes, 1), c.lines) << "a byte a read: " << c.bytes.substr(0, 40);
  }
}

// A text of every kind of line: the three line ends, tabs, trailing spaces, NUL and high
// bytes, lines longer than the kept width with and without text after spaces beyond it,
// over several of the pass's blocks so that line ends fall across them.
std::string mixed_text(unsigned seed, std::size_t lines) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    const int length = pick(4) == 0 ? 100 + pick(400) : pick(90);
    for (int k = 0; k < length; ++k) {
      const int kind = pick(20);
      text += kind == 0   ? '\t'
              : kind == 1 ? '\0'
              : kind == 2 ? '\xe9'
              : kind < 8  ? ' '
                          : 'a' + pick(26);
    }
    if (pick(3) == 0) text.append(static_cast<std::size_t>(pick(150)), ' ');
    if (pick(6) == 0) text += 'z';
    const int end = pick(3);
    text += end == 0 ? "\r\n" : end == 1 ? "\n" : "\r";
  }
  return text;
}

TEST(FileLinesTest, GiveTheLinesReadWholeInAnyOrder) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t piece;
  };
  const std::vector<Case> cases = {
      {"mixed", mixed_text(1, 3000), std::string::npos},
      {"mixed, short reads", mixed_text(2, 3000), 1000},
      {"mixed, no end on the last line", mixed_text(3, 500) + "last \t ", std::string::npos},
      {"CR at a block's end, LF in the next", std::string(32 * 1024 - 1, 'x') + "\r\ny", 4096},
      {"one long line of spaces then text", std::string(100'000, ' ') + "t\r\nnext", 777},
      {"more than 10000 lines", mixed_text(4, 10'050), std::string::npos},
      {"character 26 inside", mixed_text(5, 300) + "\x1a" + mixed_text(6, 300), 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines whole = collect_whole(c.text);
    MemoryFile file{c.text, c.piece};
    const FileLines lines(file.reader());
    ASSERT_EQ(lines.size(), whole.size());
    EXPECT_EQ(all_lines(lines), whole);
    // Moves as the screen makes them: jumps, steps and pages, each line read afresh.
    std::mt19937 rng(7);
    for (int move = 0; move < 2000 && !whole.empty(); ++move) {
      const std::size_t i = rng() % whole.size();
      ASSERT_EQ(lines.line(i), whole[i]) << "line " << i;
    }
  }
}

TEST(FileLinesTest, OnlyTheAskedLinesAreReadAfterThePass) {
  MemoryFile file{mixed_text(8, 5000)};
  const FileLines lines(file.reader());
  const int after_pass = file.reads;
  for (std::size_t i = 0; i < 23; ++i) lines.line(4000 + i);
  EXPECT_EQ(file.reads - after_pass, 23);
}

TEST(FileLinesTest, AFileThatChangesWhileShown) {
  const std::string before = "first\r\nsecond line\r\nthird";
  struct Case {
    const char* what;
    std::string after;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"shrunk into the second line", "first\r\nsec", {"first", "sec", ""}},
      {"emptied", "", {"", "", ""}},
      {"grown: the last line keeps its place",
       before + "more\r\nlines\r\n",
       {"first", "second line", "third"}},
      {"line ends moved", "fi\r\nt\nxsec\rond line\r\nthird", {"fi", "sec", ""}},
      {"character 26 written", "first\r\nse\x1a", {"first", "se", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile file{before};
    const FileLines lines(file.reader());
    file.text = c.after;
    EXPECT_EQ(all_lines(lines), c.lines);
  }
}

TEST(FileLinesTest, ALineThatCannotBeReadIsEmpty) {
  MemoryFile file{"one\r\ntwo\r\n"};
  bool failing = false;
  const ReadAt read = file.reader();
  const FileLines lines([&](char* out, std::size_t n, std::uint64_t offset) {
    if (failing) throw DosError(ErrorCode::PathFileAccessError, "gone");
    return read(out, n, offset);
  });
  failing = true;
  EXPECT_EQ(all_lines(lines), (Lines{"", ""}));
  failing = false;
  EXPECT_EQ(lines.line(1), "two");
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

TEST_F(ReadTextLinesTest, OpenedFilesGiveTheirLinesWhereTheyLie) {
  const std::string text = mixed_text(9, 2000);
  const std::unique_ptr<LineSource> lines = open_text_lines(pc->dos(), file("M.TXT", text));
  EXPECT_NE(dynamic_cast<const FileLines*>(lines.get()), nullptr);
  EXPECT_EQ(all_lines(*lines), collect_whole(text));
  EXPECT_EQ(open_text_lines(pc->dos(), file("E.TXT", ""))->size(), 0u);
  EXPECT_EQ(test::error_of([&] { open_text_lines(pc->dos(), "C:\\GONE.TXT"); }),
            ErrorCode::FileNotFound);
  std::filesystem::create_directories(tmp / "drive_c" / "SUB");
  EXPECT_NE(test::error_of([&] { open_text_lines(pc->dos(), "C:\\SUB"); }), ErrorCode::None);
  EXPECT_EQ(open_text_lines(pc->dos(), "NUL")->size(), 0u);
}

}  // namespace
}  // namespace kp
