// Archives made byte by byte for the archivers' tests, so a test holds exactly the
// entries a tool would refuse to make: links, names leading out, names in the PC's
// character set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kp::test {

inline std::string le16(unsigned v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
inline std::string le32(std::uint32_t v) {
  return le16(v & 0xffff) + le16(v >> 16);
}
inline std::uint32_t crc32(std::string_view data) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xedb88320u : 0);
  }
  return ~crc;
}
inline std::uint16_t crc16(std::string_view data) {
  std::uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = static_cast<std::uint16_t>((crc >> 1) ^ ((crc & 1) ? 0xa001 : 0));
  }
  return crc;
}

struct ArchiveEntry {
  std::string name;
  std::string content;  // a link's target for a link
  unsigned mode = 0;    // Unix mode (0120777 a link); 0: stored by a PC archiver
};

// A ZIP archive of stored entries.
inline std::string zip_bytes(const std::vector<ArchiveEntry>& entries,
                             const std::string& comment = "") {
  std::string out;
  std::string central;
  for (const ArchiveEntry& e : entries) {
    const std::string common = le16(0) + le16(0) + le16(0) + le16(0x21) + le32(crc32(e.content)) +
                               le32(static_cast<std::uint32_t>(e.content.size())) +
                               le32(static_cast<std::uint32_t>(e.content.size())) +
                               le16(static_cast<unsigned>(e.name.size())) + le16(0);
    const auto offset = static_cast<std::uint32_t>(out.size());
    out += "PK\x03\x04" + le16(10) + common + e.name + e.content;
    const unsigned made_by = e.mode != 0 ? (3u << 8) | 30 : 20;
    const std::uint32_t external = e.mode != 0 ? e.mode << 16 : 0x20;
    central += "PK\x01\x02" + le16(made_by) + le16(10) + common + le16(0) + le16(0) + le16(0) +
               le32(external) + le32(offset) + e.name;
  }
  const auto at = static_cast<std::uint32_t>(out.size());
  out += central;
  out += std::string("PK\x05\x06", 4) + le16(0) + le16(0) +
         le16(static_cast<unsigned>(entries.size())) + le16(static_cast<unsigned>(entries.size())) +
         le32(static_cast<std::uint32_t>(central.size())) + le32(at) +
         le16(static_cast<unsigned>(comment.size())) + comment;
  return out;
}

// An LZH archive of level-1 headers, stored entries; a link is "-lhd-" named
// "name|target" with its Unix mode in an extended header, as LHa for Unix writes it.
inline std::string lzh_bytes(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  for (const ArchiveEntry& e : entries) {
    const bool link = e.mode != 0;
    const std::string name = link ? e.name + "|" + e.content : e.name;
    const std::string data = link ? "" : e.content;
    const std::string ext = link ? std::string("\x50", 1) + le16(e.mode & 0xffff) + le16(0) : "";
    const std::string body = std::string(link ? "-lhd-" : "-lh0-") +
                             le32(static_cast<std::uint32_t>(data.size() + ext.size())) +
                             le32(static_cast<std::uint32_t>(data.size())) + le32(0x4a210000) +
                             "\x20\x01" + static_cast<char>(name.size()) + name +
                             le16(crc16(data)) + "U" + le16(link ? 5 : 0);
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    out += static_cast<char>(body.size());
    out += static_cast<char>(sum & 0xff);
    out += body + ext + data;
  }
  return out + std::string(1, '\0');
}

}  // namespace kp::test
