// A list shown a page at a time with a selection bar, and the scroll bar beside it: the
// main menu's items, the file picker's files, SETUP's item list, the browser's tree and
// file list. The list keeps the numbers (which page, which row the bar is on, how many
// rows the page fills); the screen draws the rows, the bar and the scroll bar from them.
//
// Pages and rows are 1-based as the screens count them.
#pragma once

#include <cstdint>
#include <string>

namespace kp {

class Screen;

class PagedList {
 public:
  // `items` items (0 or more), `rows_per_page` rows a page (1 or more).
  PagedList(int items, int rows_per_page);
  // The same on `pages` pages (at least the pages the items fill): the file list keeps an
  // empty page after a full last one.
  PagedList(int items, int rows_per_page, int pages);

  int items() const { return items_; }
  int rows_per_page() const { return rows_per_page_; }
  // Pages the items fill: at least 1.
  int pages() const { return pages_; }
  int page() const { return page_; }
  // The item number (1-based) of the first row of the page.
  int first_item() const { return (page_ - 1) * rows_per_page_ + 1; }
  // The items on the page.
  int rows_on_page() const;
  // The "n of m" page text.
  std::string page_text() const;

  // Paging wraps: past the last page to the first, before the first to the last. The
  // bar goes back to the page's first selectable row.
  void next_page();
  void previous_page();
  void set_page(int page);

  // The selection bar moves over rows 1..selectable (the page's rows that can be chosen;
  // a screen sets it when the page shows fewer rows than items, or a fixed row above
  // them), wrapping at both ends.
  void set_selectable(int rows, int first_bar_row = 1);
  int selectable() const { return selectable_; }
  int bar() const { return bar_; }
  void bar_up();
  void bar_down();
  // Puts the bar on a row; a row outside 1..selectable is not taken (false).
  bool select(int row);

  // The bar as a place in the whole list, for lists whose bar is the item chosen: the item
  // (1-based) under it, 0 on a page without items.
  int item() const { return bar_ <= rows_on_page() ? first_item() + bar_ - 1 : 0; }
  // The bar to the next item: past the page's last row to the next page's first (after the
  // last page the first page), so the page follows the bar.
  void next_item();
  // The bar to the item before: from the page's first row to the previous page's last row
  // (from the first page the last page's).
  void previous_item();
  // The page that holds an item (1..items), the bar on it.
  void show_item(int item);

 private:
  int items_;
  int rows_per_page_;
  int pages_;
  int page_ = 1;
  int selectable_ = 0;
  int first_bar_row_ = 1;
  int bar_ = 1;
};

// The scroll bar of a paged list: in one column, the page-up triangle on the top row, the
// line-up arrow below it, a shaded track, the line-down arrow and the page-down triangle
// on the bottom row; the thumb on the track shows the page.
struct ScrollBar {
  int col = 58;
  int top = 9;
  int bottom = 22;

  enum class Zone : std::uint8_t { None, PageUp, LineUp, Track, LineDown, PageDown };

  int track_top() const { return top + 2; }
  int track_bottom() const { return bottom - 2; }
  // The thumb's row for a page of `pages`: the top of the track on page 1 (and for a single
  // page), its bottom on the last page, proportional between (rounded down).
  int thumb_row(int page, int pages) const;
  // What a click hits: the bar's column and one column either side.
  Zone zone(int row, int col) const;
  // Arrows in arrow_attr, the track and thumb in track_attr.
  void draw(Screen& screen, int page, int pages, std::uint8_t arrow_attr,
            std::uint8_t track_attr) const;
  // The arrows with a blank track and no thumb, all in `attr`: the bar of a list that
  // scrolls by lines rather than pages (the user list).
  void draw_without_thumb(Screen& screen, std::uint8_t attr) const;
};

}  // namespace kp
