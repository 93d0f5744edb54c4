// Paging, the selection bar and the scroll bar.
#include "ui/paged_list.h"

#include <algorithm>

#include "platform/video/screen.h"
#include "ui/draw.h"

namespace kp {

// Does the arithmetic for a list shown in pages, and turns page numbers into thumb rows and clicks
// into scroll bar zones. Page changes run through set_page, which wraps the number and has
// set_selectable recount the rows and reset the bar; previous_item and show_item then place the
// bar themselves. No PagedList method draws, so a screen reads the numbers back after a move.
PagedList::PagedList(int items, int rows_per_page)
    : items_(std::max(items, 0)),
      rows_per_page_(std::max(rows_per_page, 1)),
      pages_(items_ <= 0 ? 1 : (items_ - 1) / rows_per_page_ + 1) {
  set_selectable(rows_on_page());
}

PagedList::PagedList(int items, int rows_per_page, int pages) : PagedList(items, rows_per_page) {
  // Only raises the count: 20 items at 10 a page with 3 pages asked for give a third page of 0
  // rows.
  pages_ = std::max(pages_, pages);
}

int PagedList::rows_on_page() const {
  return std::clamp(items_ - (page_ - 1) * rows_per_page_, 0, rows_per_page_);
}

std::string PagedList::page_text() const {
  return std::to_string(page_) + " of " + std::to_string(pages_);
}

void PagedList::set_page(int page) {
  page_ = page < 1 ? pages_ : (page > pages_ ? 1 : page);
  // Replaces a row count the screen set itself with the page's own, so such a screen must set it
  // again after paging; the first bar row is kept.
  set_selectable(rows_on_page(), first_bar_row_);
}

void PagedList::next_page() {
  set_page(page_ + 1);
}

void PagedList::previous_page() {
  set_page(page_ - 1);
}

void PagedList::set_selectable(int rows, int first_bar_row) {
  selectable_ = std::max(rows, 0);
  first_bar_row_ = std::max(first_bar_row, 1);
  bar_ = selectable_ == 0 ? 1 : std::min(first_bar_row_, selectable_);
}

void PagedList::bar_up() {
  if (selectable_ == 0) return;
  bar_ = bar_ <= 1 ? selectable_ : bar_ - 1;
}

void PagedList::bar_down() {
  if (selectable_ == 0) return;
  bar_ = bar_ >= selectable_ ? 1 : bar_ + 1;
}

bool PagedList::select(int row) {
  if (row < 1 || row > selectable_) return false;
  bar_ = row;
  return true;
}

void PagedList::next_item() {
  if (bar_ < selectable_)
    ++bar_;
  else
    next_page();
}

void PagedList::previous_item() {
  if (bar_ > 1) {
    --bar_;
    return;
  }
  previous_page();
  // The page change left the bar on the first selectable row, but moving backwards must land on
  // the last; an empty page keeps 1.
  bar_ = std::max(1, selectable_);
}

void PagedList::show_item(int item) {
  // With 10 rows a page, item 25 gives (25 - 1) / 10 + 1 = page 3, which starts at item 21, so the
  // bar goes to row 5.
  set_page((std::clamp(item, 1, std::max(items_, 1)) - 1) / rows_per_page_ + 1);
  select(item - first_item() + 1);
}

int ScrollBar::thumb_row(int page, int pages) const {
  if (pages <= 1) return track_top();
  const int span = track_bottom() - track_top();
  // Multiplying before dividing keeps the fraction: on track rows 11-20, page 3 of 5 gives 11 + 2
  // * 9 / 4 = row 15. The return above keeps the divisor from being 0.
  return track_top() + (std::clamp(page, 1, pages) - 1) * span / (pages - 1);
}

ScrollBar::Zone ScrollBar::zone(int row, int click_col) const {
  if (click_col < col - 1 || click_col > col + 1) return Zone::None;
  if (row == top) return Zone::PageUp;
  if (row == top + 1) return Zone::LineUp;
  if (row == bottom - 1) return Zone::LineDown;
  if (row == bottom) return Zone::PageDown;
  if (row >= track_top() && row <= track_bottom()) return Zone::Track;
  return Zone::None;
}

void ScrollBar::draw(Screen& screen, int page, int pages, std::uint8_t arrow_attr,
                     std::uint8_t track_attr) const {
  screen.put(top, col, glyph::kTriangleUp, arrow_attr);
  screen.put(bottom, col, glyph::kTriangleDown, arrow_attr);
  screen.put(top + 1, col, glyph::kArrowUp, arrow_attr);
  screen.put(bottom - 1, col, glyph::kArrowDown, arrow_attr);
  for (int row = track_top(); row <= track_bottom(); ++row)
    screen.put(row, col, glyph::kShade, track_attr);
  screen.put(thumb_row(page, pages), col, glyph::kFullBlock, track_attr);
}

void ScrollBar::draw_without_thumb(Screen& screen, std::uint8_t attr) const {
  for (int row = track_top(); row <= track_bottom(); ++row) screen.put(row, col, ' ', attr);
  screen.put(top, col, glyph::kTriangleUp, attr);
  screen.put(top + 1, col, glyph::kArrowUp, attr);
  screen.put(bottom - 1, col, glyph::kArrowDown, attr);
  screen.put(bottom, col, glyph::kTriangleDown, attr);
}

}  // namespace kp
