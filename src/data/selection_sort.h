// The one sort of the system, shared by the menu editor, the file lists, the pickers and
// the user list: each pass picks the greatest key among the items not yet placed (the
// first of equal keys wins, as only a greater key replaces the running best), the passes
// give descending order, and the result is its reverse. Keys compare byte by byte, a
// prefix before the longer text; the caller gives keys already upper-cased where case
// must not matter. Equal keys therefore end in the reverse of their former order.
//
// The passes are quadratic; a stable sort into descending order followed by the reversal
// gives exactly the same order in O(n log n).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kp {

template <class T, class KeyOf>
void selection_sort(std::vector<T>& items, KeyOf key_of) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    keys.emplace_back(std::string(key_of(items[i])), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::reverse(keys.begin(), keys.end());
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

inline void selection_sort(std::vector<std::string>& names) {
  selection_sort(names, [](const std::string& s) -> std::string_view { return s; });
}

}  // namespace kp
