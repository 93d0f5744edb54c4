// A screen read back for tests as text plus attributes: rows as strings (a cell left
// unknown by a foreign program reads as a space), parts of rows, cells, and an assertion
// that a text stands at a place in one colour. Works on any video memory: the headless
// screen's and a machine's mapped video.mem alike.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/video_memory.h"

namespace kp::test {

class ScreenText {
 public:
  explicit ScreenText(const VideoState& video) : video_(video) {}

  // The cell as the programs read it.
  Cell cell(int row, int col) const {
    if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
    if (video_.known[row - 1][col - 1] == 0) return Cell{' ', 0x07};
    return video_.cells[row - 1][col - 1];
  }
  int ch(int row, int col) const { return cell(row, col).ch; }
  int attr(int row, int col) const { return cell(row, col).attr; }

  // Columns from..to (inclusive) of a row.
  std::string text(int row, int from, int to) const {
    std::string out;
    for (int col = from; col <= to; ++col) out += static_cast<char>(ch(row, col));
    return out;
  }
  // A whole row without its trailing blanks.
  std::string row(int row) const {
    std::string out = text(row, 1, kCols);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // Every row; trailing blank rows dropped when `trim_bottom`.
  std::vector<std::string> lines(bool trim_bottom = true) const {
    std::vector<std::string> out;
    for (int r = 1; r <= kRows; ++r) out.push_back(row(r));
    while (trim_bottom && !out.empty() && out.back().empty()) out.pop_back();
    return out;
  }
  // The rows joined with line ends.
  std::string all(bool trim_bottom = false) const {
    std::string out;
    for (const std::string& l : lines(trim_bottom)) out += l + "\n";
    return out;
  }
  // The first row (1-based) holding `needle`, or 0.
  int find_row(std::string_view needle) const {
    for (int r = 1; r <= kRows; ++r)
      if (row(r).find(needle) != std::string::npos) return r;
    return 0;
  }

  // `expected` stands at (row, col), every cell in attribute `attr` when one is given.
  ::testing::AssertionResult has(int row, int col, std::string_view expected,
                                 std::optional<int> attr = std::nullopt) const {
    const std::string found = text(row, col, col + static_cast<int>(expected.size()) - 1);
    if (found != expected)
      return ::testing::AssertionFailure() << "row " << row << " col " << col << ": \"" << found
                                           << "\", not \"" << expected << "\"";
    if (attr)
      for (int i = 0; i < static_cast<int>(expected.size()); ++i)
        if (this->attr(row, col + i) != *attr)
          return ::testing::AssertionFailure()
                 << "row " << row << " col " << col + i << ": attribute "
                 << this->attr(row, col + i) << ", not " << *attr;
    return ::testing::AssertionSuccess();
  }

 private:
  const VideoState& video_;
};

}  // namespace kp::test
