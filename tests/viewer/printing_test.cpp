// Printing: the exact bytes that reach the printer for every type and mode (start and
// end sequences, header, page layout, the feed of the last page, lines cut to 80), and
// the printer error prompt for every way a printer can fail.
#include "viewer/printing.h"

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "platform/peripherals/printer.h"
#include "viewer_fixture.h"

namespace kp {
namespace {

using Lines = std::vector<std::string>;

std::vector<std::string> split_crlf(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t at = bytes.find("\r\n", from);
    if (at == std::string::npos) {
      out.push_back(bytes.substr(from) + "<no line end>");
      break;
    }
    out.push_back(bytes.substr(from, at - from));
    from = at + 2;
  }
  return out;
}

class PrintingTest : public test::ViewerTest {
 protected:
  std::string date() { return pc->dos().date(); }
  std::string time() { return pc->dos().time(); }
  std::string header(const std::string& name, int page) {
    return page_header(name, date(), time(), page);
  }
  void print(int type, PrintMode mode, const Lines& lines, const std::string& name = "T.TXT") {
    print_lines(&pc->printer(), pc->dos(), type, mode, name, TextLines(lines));
  }
};

TEST_F(PrintingTest, HeaderPutsTheDateInColumn30) {
  const std::string d = "12-20-2026";
  const std::string t = "11:22:33";
  EXPECT_EQ(page_header("SHORT.TXT  ", d, t, 3),
            "  SHORT.TXT" + std::string(18, ' ') + d + "  " + t + std::string(21, ' ') + "Page 3");
  const std::string cut = page_header("A_NAME_THAT_IS_LONGER_THAN_27_CHARS", d, t, 12);
  EXPECT_EQ(cut.substr(0, 29), "  A_NAME_THAT_IS_LONGER_THAN_");
  EXPECT_EQ(cut.substr(29, 10), d);
  EXPECT_EQ(cut.substr(cut.size() - 7), "Page 12");
}

TEST_F(PrintingTest, TwoLinesOnType1AreOnePageFedTo65) {
  print(1, PrintMode::Normal, {"first", "second"});
  std::string expected = header("T.TXT", 1) + "\r\nfirst\r\nsecond\r\n";
  for (int i = 0; i < 65 - 3; ++i) expected += "\r\n";
  EXPECT_EQ(printed(), expected);
}

// Every row of the page table: the sequences, and the pages of 0 lines, one line less
// than a page, exactly a page and a page and a line, counted against the page sizes
// (full and last) that the table's figures make.
TEST_F(PrintingTest, EveryTypeAndModeLaysOutItsPages) {
  struct Row {
    int type;
    PrintMode mode;
    Lines start;
    int after_header;
    int per_page;
    int after_text;
    int full_page;
    int last_page;
    Lines end;
  };
  const std::vector<Row> rows = {
      {1, PrintMode::Normal, {}, 0, 59, 5, 65, 65, {}},
      {2, PrintMode::Normal, {"\x1b@"}, 2, 58, 5, 66, 66, {}},
      {3,
       PrintMode::Normal,
       {"\x1b"
        "E"},
       2,
       55,
       2,
       60,
       60,
       {}},
      {2,
       PrintMode::Compressed,
       {"\x1b\x0f\x1b"
        "0"},
       2,
       77,
       8,
       88,
       86,
       {"\x1b@"}},
      {3,
       PrintMode::Compressed,
       {"\x1b&k2S", "\x1b&l5C", "\x1b&l101P", "\x1b&l1E", "\x1b&l2A", "\x1b&a2L"},
       2,
       90,
       3,
       96,
       95,
       {"\x1b"
        "E"}},
  };
  // A name longer than 27 and a line longer than 80 with a tab, sent cut and unchanged.
  const std::string name = "A_VERY_LONG_FILE_NAME_OF_THIRTY.TXT";
  const std::string long_line = "\t" + std::string(100, 'w');
  for (const Row& r : rows) {
    for (const int n : {0, r.per_page - 1, r.per_page, r.per_page + 1}) {
      SCOPED_TRACE("type " + std::to_string(r.type) + " mode " +
                   std::to_string(static_cast<int>(r.mode)) + " lines " + std::to_string(n));
      std::filesystem::remove(tmp / "printer.txt");
      Lines text;
      for (int i = 1; i <= n; ++i) text.push_back(i == 1 ? long_line : "L" + std::to_string(i));
      print(r.type, r.mode, text, name);
      std::vector<std::string> got = split_crlf(printed());
      ASSERT_GE(got.size(), r.start.size() + r.end.size());
      EXPECT_EQ(Lines(got.begin(), got.begin() + static_cast<long>(r.start.size())), r.start);
      EXPECT_EQ(Lines(got.end() - static_cast<long>(r.end.size()), got.end()), r.end);
      got.erase(got.end() - static_cast<long>(r.end.size()), got.end());
      got.erase(got.begin(), got.begin() + static_cast<long>(r.start.size()));
      // A text that fills its last page exactly ends on one more page with no text.
      const int pages = n / r.per_page + 1;
      ASSERT_EQ(static_cast<int>(got.size()), (pages - 1) * r.full_page + r.last_page);
      std::size_t at = 0;
      int line = 1;
      for (int page = 1; page <= pages; ++page) {
        EXPECT_EQ(got[at], header(name, page));
        for (int i = 1; i <= r.after_header; ++i) EXPECT_EQ(got[at + i], "");
        at += 1 + r.after_header;
        const int on_page = std::min(r.per_page, n - (line - 1));
        for (int i = 0; i < on_page; ++i, ++line)
          EXPECT_EQ(got[at + i], line == 1 ? long_line.substr(0, 80) : "L" + std::to_string(line));
        at += on_page;
        const int rest = page < pages ? r.after_text : r.last_page - 1 - r.after_header - on_page;
        for (int i = 0; i < rest; ++i) EXPECT_EQ(got[at + i], "");
        at += rest;
      }
    }
  }
  // One page of type 3 compressed: the six settings, the 95 lines of a last page and the
  // reset, 102 in all.
  std::filesystem::remove(tmp / "printer.txt");
  print(3, PrintMode::Compressed, Lines(89, "x"), name);
  EXPECT_EQ(split_crlf(printed()).size(), 102u);
}

TEST_F(PrintingTest, APrintCommandGetsTheJobOnItsInput) {
  const std::string out = (tmp / "queue.txt").string();
  Printer queue(PrinterDestination{PrinterDestination::Kind::Command, "sh -c cat>" + out});
  print_lines(&queue, pc->dos(), 2, PrintMode::Compressed, "Q.TXT", TextLines{"queued"});
  const std::vector<std::string> got = split_crlf(test::slurp(out));
  ASSERT_EQ(got.size(), 1u + 86u + 1u);
  EXPECT_EQ(got[0],
            "\x1b\x0f\x1b"
            "0");
  EXPECT_EQ(got[1], header("Q.TXT", 1));
  EXPECT_EQ(got[4], "queued");
  EXPECT_EQ(got.back(), "\x1b@");
}

TEST_F(PrintingTest, Type1CompressedSendsNothingEvenWithoutAPrinter) {
  print(1, PrintMode::Compressed, {"text"});
  EXPECT_FALSE(std::filesystem::exists(tmp / "printer.txt"));
  Printer none(PrinterDestination{PrinterDestination::Kind::None, ""});
  EXPECT_NO_THROW(print_lines(&none, pc->dos(), 1, PrintMode::Compressed, "T", TextLines{"x"}));
}

TEST_F(PrintingTest, AFailingPrinterShowsThePromptUntilEnter) {
  struct Case {
    const char* what;
    PrinterDestination destination;
    const char* reason;  // the start of row 23, or nullptr
  };
  const std::vector<Case> cases = {
      {"none", {PrinterDestination::Kind::None, ""}, "no printer is connected"},
      {"missing folder",
       {PrinterDestination::Kind::File, (tmp / "no" / "p.txt").string()},
       "printer file"},
      {"command that cannot start",
       {PrinterDestination::Kind::Command, "/nonexistent/lpr"},
       "printer command: /bin/sh: 1: /nonexistent/lpr: not found"},
      {"command that fails",
       {PrinterDestination::Kind::Command, "false"},
       "printer command: ended with status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printer printer(c.destination);
    Devices failing = devices;
    failing.printer = &printer;
    ScreenEnv failing_env{failing, env.palette, env.program_dir, false, key_bar, 2};
    script().push_keys("typed\r");
    print_text(failing_env, PrintMode::Normal, "T.TXT", TextLines{"a line"});
    const int attr = make_attr(12, 1);
    EXPECT_TRUE(shown().has(24, 2, std::string(11, ' '), attr));
    EXPECT_TRUE(
        shown().has(24, 13, "PRINTER ERROR! CORRECT PROBLEM & RE-PRINT! - Press Enter", attr));
    EXPECT_TRUE(shown().has(24, 69, "typed", attr));
    EXPECT_TRUE(script().exhausted());
    if (c.reason != nullptr) {
      EXPECT_TRUE(shown().has(23, 3, c.reason, attr)) << shown().row(23);
    }
  }
  EXPECT_NE(pc->terminal().bytes().find('\a'), std::string::npos) << "the beep";
}

}  // namespace
}  // namespace kp
