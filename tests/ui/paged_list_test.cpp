// Paging, the selection bar, the key bar toggle and the scroll bar.
#include "ui/paged_list.h"

#include <gtest/gtest.h>

#include "ui/draw.h"
#include "ui/key_bar.h"
#include "ui/ui_fixture.h"

namespace kp::test {
namespace {

TEST(PagedList, PagesRowsAndPageText) {
  const struct {
    int items, per_page, pages, rows_on_last;
  } cases[] = {
      {0, 15, 1, 0}, {1, 15, 1, 1}, {15, 15, 1, 15}, {16, 15, 2, 1}, {200, 15, 14, 5}, {7, 1, 7, 1},
  };
  for (const auto& c : cases) {
    PagedList list(c.items, c.per_page);
    EXPECT_EQ(list.pages(), c.pages) << c.items;
    list.set_page(c.pages);
    EXPECT_EQ(list.rows_on_page(), c.rows_on_last) << c.items;
    EXPECT_EQ(list.page_text(), std::to_string(c.pages) + " of " + std::to_string(c.pages));
    EXPECT_EQ(list.first_item(), (c.pages - 1) * c.per_page + 1);
  }
}

TEST(PagedList, PagingWrapsAndTheBarGoesBackToTheTop) {
  PagedList list(40, 15);
  list.bar_down();
  list.previous_page();  // from page 1 to the last
  EXPECT_EQ(list.page(), 3);
  EXPECT_EQ(list.bar(), 1);
  EXPECT_EQ(list.selectable(), 10);
  list.next_page();
  EXPECT_EQ(list.page(), 1);
  EXPECT_EQ(list.selectable(), 15);
}

TEST(PagedList, BarWrapsOverTheSelectableRows) {
  PagedList list(3, 15);
  list.set_selectable(4, 2);  // a fixed row above three items, the bar on the first item
  EXPECT_EQ(list.bar(), 2);
  const struct {
    bool down;
    int bar;
  } moves[] = {{true, 3}, {true, 4}, {true, 1}, {false, 4}, {false, 3}};
  for (const auto& m : moves) {
    m.down ? list.bar_down() : list.bar_up();
    EXPECT_EQ(list.bar(), m.bar);
  }
  EXPECT_FALSE(list.select(5));
  EXPECT_TRUE(list.select(1));
  EXPECT_EQ(list.bar(), 1);
  PagedList empty(0, 15);
  empty.bar_down();
  EXPECT_EQ(empty.bar(), 1);
}

TEST(PagedList, TheBarAsTheChosenItemTurnsThePages) {
  // 30 items, 14 a page: pages of 14, 14 and 2. Each move from the item before.
  PagedList list(30, 14);
  const struct {
    char move;  // d next item, u item before, n next page, p previous page
    int item, page;
  } moves[] = {
      {'u', 30, 3}, {'u', 29, 3}, {'u', 28, 2}, {'d', 29, 3}, {'d', 30, 3}, {'d', 1, 1},
      {'n', 15, 2}, {'p', 1, 1},  {'p', 29, 3}, {'n', 1, 1},  {'d', 2, 1},
  };
  for (const auto& m : moves) {
    switch (m.move) {
      case 'd':
        list.next_item();
        break;
      case 'u':
        list.previous_item();
        break;
      case 'n':
        list.next_page();
        break;
      default:
        list.previous_page();
    }
    EXPECT_EQ(list.item(), m.item) << m.move;
    EXPECT_EQ(list.page(), m.page) << m.move;
  }
  list.show_item(20);
  EXPECT_EQ(list.page(), 2);
  EXPECT_EQ(list.bar(), 6);
}

TEST(PagedList, AnEmptyPageAfterAFullOneHoldsNoItem) {
  PagedList list(60, 60, 2);  // the file list's page after a full last one
  EXPECT_EQ(list.pages(), 2);
  list.previous_item();  // from the first item to the empty page
  EXPECT_EQ(list.page(), 2);
  EXPECT_EQ(list.rows_on_page(), 0);
  EXPECT_EQ(list.item(), 0);
  list.next_item();
  EXPECT_EQ(list.page(), 1);
  EXPECT_EQ(list.item(), 1);
  list.previous_page();
  list.previous_item();
  EXPECT_EQ(list.page(), 1);
  EXPECT_EQ(list.item(), 60);
}

TEST(ScrollBar, ThumbAndClickZones) {
  const ScrollBar bar{58, 9, 22};
  EXPECT_EQ(bar.thumb_row(1, 1), 11);
  EXPECT_EQ(bar.thumb_row(1, 2), 11);
  EXPECT_EQ(bar.thumb_row(2, 2), 20);
  EXPECT_EQ(bar.thumb_row(2, 3), 15);  // 11 + 9 / 2
  EXPECT_EQ(bar.thumb_row(14, 14), 20);
  using Zone = ScrollBar::Zone;
  const struct {
    int row, col;
    Zone zone;
  } cases[] = {
      {9, 58, Zone::PageUp},    {9, 57, Zone::PageUp}, {9, 59, Zone::PageUp},
      {10, 58, Zone::LineUp},   {15, 58, Zone::Track}, {21, 57, Zone::LineDown},
      {22, 59, Zone::PageDown}, {22, 60, Zone::None},  {8, 58, Zone::None},
      {23, 58, Zone::None},     {9, 56, Zone::None},
  };
  for (const auto& c : cases) EXPECT_EQ(bar.zone(c.row, c.col), c.zone) << c.row << "," << c.col;
}

class ScrollBarDrawTest : public UiTest {};

TEST_F(ScrollBarDrawTest, ArrowsTrackAndThumb) {
  const ScrollBar bar{58, 9, 22};
  bar.draw(screen, 2, 2, 0x3f, 0x01);
  const ScreenText s = shown();
  const int expected[][2] = {{9, 30}, {10, 24}, {21, 25}, {22, 31}};
  for (const auto& [row, ch] : expected) {
    EXPECT_EQ(s.ch(row, 58), ch) << row;
    EXPECT_EQ(s.attr(row, 58), 0x3f) << row;
  }
  for (int row = 11; row <= 19; ++row) EXPECT_TRUE(s.has(row, 58, "\xb0", 0x01)) << row;
  EXPECT_TRUE(s.has(20, 58, "\xdb", 0x01));
}

TEST_F(ScrollBarDrawTest, KeyBarTogglesBetweenTextAndFill) {
  KeyBar bar("keys: Esc", 25, 30, false, KeyBar::Style{0x1e, 196, 0x14});
  bar.draw_if_shown(screen);
  EXPECT_TRUE(shown().has(25, 30, "         ", 0x07));
  bar.toggle(screen);
  EXPECT_TRUE(shown().has(25, 30, "keys: Esc", 0x1e));
  bar.toggle(screen);
  EXPECT_TRUE(shown().has(25, 30, std::string(9, '\xc4'), 0x14));
  EXPECT_TRUE(KeyBar::is_toggle_key("?"));
  EXPECT_TRUE(KeyBar::is_toggle_key("/"));
  EXPECT_FALSE(KeyBar::is_toggle_key("k"));
}

}  // namespace
}  // namespace kp::test
