// A record file's layout, described once: the fields in record order, each with its kind
// (a 16-bit integer, a text of a fixed width, a table of integers, unused zero bytes), the
// member of the record struct it fills, and for a text the rule it is read and written
// by. A RecordLayout reads and writes its record from that list, so the order and widths
// of a record are written down in one place only.
//
// Pure functions: no file is touched here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "data/record_codec.h"

namespace kp {

// The conversion a text field goes through: on reading it gets the stored characters
// (padding included), on writing the member's value before it is padded or cut to the
// field's width. No rule keeps the text as it is.
struct TextRule {
  std::string (*read)(std::string_view stored) = nullptr;
  std::string (*write)(std::string_view value) = nullptr;
};

// The integer table a field holds (the colour table of setup.dat).
using Int16Table = std::array<std::int16_t, 16>;

// The kinds of field. Each reads itself from a RecordReader and writes itself to a
// RecordWriter; width() is the bytes it takes in the record.
template <class Record>
struct Int16Field {
  std::int16_t Record::*member;
  static constexpr std::size_t width() { return 2; }
  void read(RecordReader& in, Record& r) const { r.*member = in.int16(); }
  void write(RecordWriter& out, const Record& r) const { out.int16(r.*member); }
};

template <class Record>
struct TextField {
  std::string Record::*member;
  std::size_t chars;
  TextRule rule;
  constexpr std::size_t width() const { return chars; }
  void read(RecordReader& in, Record& r) const {
    std::string stored = in.text(chars);
    r.*member = rule.read ? rule.read(stored) : std::move(stored);
  }
  void write(RecordWriter& out, const Record& r) const {
    if (rule.write) {
      out.text(rule.write(r.*member), chars);
    } else {
      out.text(r.*member, chars);
    }
  }
};

// Entries first .. 15 of the table, one 16-bit integer each; the entries before `first`
// are not stored and read as 0.
template <class Record>
struct Int16TableField {
  Int16Table Record::*member;
  std::size_t first;
  constexpr std::size_t width() const { return 2 * (Int16Table{}.size() - first); }
  void read(RecordReader& in, Record& r) const {
    for (std::size_t i = first; i < (r.*member).size(); ++i) (r.*member)[i] = in.int16();
  }
  void write(RecordWriter& out, const Record& r) const {
    for (std::size_t i = first; i < (r.*member).size(); ++i) out.int16((r.*member)[i]);
  }
};

// Bytes written as zeros and never read.
template <class Record>
struct ZerosField {
  std::size_t bytes;
  constexpr std::size_t width() const { return bytes; }
  void read(RecordReader& in, Record&) const { in.skip(bytes); }
  void write(RecordWriter& out, const Record&) const { out.zeros(bytes); }
};

template <class Record>
constexpr Int16Field<Record> int16_field(std::int16_t Record::*member) {
  return {member};
}
template <class Record>
constexpr TextField<Record> text_field(std::string Record::*member, std::size_t width,
                                       TextRule rule = {}) {
  return {member, width, rule};
}
template <class Record>
constexpr Int16TableField<Record> int16_table_field(Int16Table Record::*member, std::size_t first) {
  return {member, first};
}
template <class Record>
constexpr ZerosField<Record> zeros_field(std::size_t width) {
  return {width};
}

// A record's fields in record order.
template <class Record, class... Fields>
struct RecordLayout {
  std::tuple<Fields...> fields;

  // The bytes the layout covers, unused ones included.
  constexpr std::size_t width() const {
    return std::apply([](const auto&... f) { return (std::size_t{0} + ... + f.width()); }, fields);
  }

  // The record the bytes hold, each field read by its rule. Bytes past the layout are
  // ignored; a short input reads as padded with zero bytes.
  Record decode(std::string_view bytes) const {
    RecordReader in(bytes.substr(0, width()));
    Record r{};
    std::apply([&](const auto&... f) { (f.read(in, r), ...); }, fields);
    return r;
  }

  // The record's bytes, each field written by its rule and texts padded or cut to width.
  std::string encode(const Record& r) const {
    RecordWriter out;
    std::apply([&](const auto&... f) { (f.write(out, r), ...); }, fields);
    return out.bytes();
  }
};

template <class Record, class... Fields>
constexpr RecordLayout<Record, Fields...> record_layout(Fields... fields) {
  return {std::tuple<Fields...>{fields...}};
}

}  // namespace kp
