#include "data/selection_sort.h"

#include <gtest/gtest.h>

#include <utility>

namespace kp {
namespace {

TEST(SelectionSortTest, AscendingBytesPrefixFirstEqualKeysReversed) {
  std::vector<std::string> names{"B", "AB", "A", "\x80X", "a"};
  selection_sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "AB", "B", "a", "\x80X"}));

  // Equal keys (upper-cased by the caller) end in the reverse of their former order.
  std::vector<std::pair<std::string, int>> items{{"x", 1}, {"b", 2}, {"X", 3}, {"", 4}, {"", 5}};
  selection_sort(items, [](const auto& item) {
    std::string key = item.first;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
  });
  std::vector<int> order;
  for (const auto& item : items) order.push_back(item.second);
  EXPECT_EQ(order, (std::vector<int>{5, 4, 2, 3, 1}));
}

}  // namespace
}  // namespace kp
