/*
 * Answers what DOS programs ask the BIOS and the memory drivers by computing each reply from one
 * settings copy, so no call affects a later one and no order of calls is needed. The interrupt and
 * driver entry calls take the function number from the caller's registers and write the reply back
 * into them; memory reads make up the BIOS data area a byte at a time. The register replies use
 * the same page and free-memory totals that callers can ask for directly, so the two agree.
 */
#include "platform/dos/machine_facts.h"

#include <algorithm>

#include "platform/core/dos_path.h"

namespace kp {

namespace {

constexpr std::uint16_t kEmsPageFrame = 0xE000;
constexpr std::uint16_t kXmsEntryToken = 0x0010;
constexpr int kHmaKb = 64;  // the high memory area the extended memory driver keeps

std::uint8_t high(std::uint16_t v) {
  return static_cast<std::uint8_t>(v >> 8);
}
std::uint8_t low(std::uint16_t v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}
void set_ah(Regs& r, std::uint8_t v) {
  r.ax = static_cast<std::uint16_t>((r.ax & 0x00FF) | (v << 8));
}
void set_al(Regs& r, std::uint8_t v) {
  r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | v);
}

}  // namespace

MachineFacts::MachineFacts(const MachineSettings& settings) : settings_(settings) {}

int MachineFacts::ems_total_pages() const {
  // Whole 16 KB pages only: 1000 KB gives 62 pages, and the remaining 8 KB are not reported.
  return settings_.ems_driver ? settings_.expanded_kb / 16 : 0;
}

// Nothing of the machine's programs holds expanded memory, so every page is free.
int MachineFacts::ems_free_pages() const {
  return ems_total_pages();
}

// The driver keeps the high memory area, and an expanded memory manager draws its pages
// from extended memory, as EMM386 does.
int MachineFacts::xms_free_kb() const {
  if (!settings_.xms_driver) return 0;
  const int ems_kb = settings_.ems_driver ? settings_.expanded_kb : 0;
  // With 1024 KB extended and 512 KB expanded, 1024 - 64 - 512 leaves 448. The lower bound covers
  // settings where the expanded memory exceeds the extended; the upper one lets xms() narrow the
  // result to 16 bits without wrapping.
  return std::clamp(settings_.extended_kb - kHmaKb - ems_kb, 0, 0xFFFF);
}

void MachineFacts::interrupt(int number, Regs& regs) const {
  switch (number) {
    case 0x12:
      regs.ax = static_cast<std::uint16_t>(settings_.conventional_kb);
      return;
    case 0x67:
      if (!settings_.ems_driver) return;
      switch (high(regs.ax)) {
        case 0x40:
          set_ah(regs, 0);
          return;
        case 0x41:
          set_ah(regs, 0);
          regs.bx = kEmsPageFrame;
          return;
        case 0x42:
          set_ah(regs, 0);
          regs.dx = static_cast<std::uint16_t>(ems_total_pages());
          regs.bx = static_cast<std::uint16_t>(ems_free_pages());
          return;
        case 0x46:
          set_ah(regs, 0);
          set_al(regs, 0x40);
          return;
        default:
          set_ah(regs, 0x84);
          return;
      }
    case 0x2F:
      if (!settings_.xms_driver) return;
      // A match turns AX into 4380h, so the test on the next line cannot match as well.
      if (regs.ax == 0x4300) set_al(regs, 0x80);
      if (regs.ax == 0x4310) regs.bx = kXmsEntryToken;
      return;
    default:
      return;
  }
}

void MachineFacts::xms(Regs& regs) const {
  if (!settings_.xms_driver) {
    regs.ax = 0;
    regs.bx = static_cast<std::uint16_t>((regs.bx & 0xFF00) | 0x80);
    return;
  }
  switch (high(regs.ax)) {
    case 0x00:
      regs.ax = 0x0300;
      regs.bx = 0x0300;
      regs.dx = 1;
      return;
    case 0x08:
      // Free memory counts as a single block, so the largest block and the total are the same
      // number.
      regs.ax = static_cast<std::uint16_t>(xms_free_kb());
      regs.dx = static_cast<std::uint16_t>(xms_free_kb());
      regs.bx = static_cast<std::uint16_t>(regs.bx & 0xFF00);
      return;
    default:
      regs.ax = 0;
      regs.bx = static_cast<std::uint16_t>((regs.bx & 0xFF00) | 0x80);
      return;
  }
}

std::optional<std::uint8_t> MachineFacts::device_attribute(std::string_view name) const {
  if (settings_.ems_driver && dos_upper(name) == "EMMXXXX0") return 0x40;
  return std::nullopt;
}

int MachineFacts::peek(int segment, int offset) const {
  // Different pairs can name one byte: 0040:0013 and 0000:0413 both give 413h. The sum does not
  // wrap at 1 MB, so FFFF:0410 lies past the area and reads 0.
  const long linear = (static_cast<long>(segment & 0xFFFF) << 4) + (offset & 0xFFFF);
  const long at = linear - 0x400;
  if (at < 0 || at > 0xFF) return 0;
  // Half the offset picks the port and its lowest bit the byte: with COM2 at 2F8h, offset 2 reads
  // F8h and offset 3 reads 02h.
  if (at < 8)
    return (at & 1) ? high(settings_.com_ports[at / 2]) : low(settings_.com_ports[at / 2]);
  if (at < 14) {
    const std::uint16_t port = settings_.lpt_ports[(at - 8) / 2];
    return (at & 1) ? high(port) : low(port);
  }
  if (at == 0x10 || at == 0x11) {
    // Equipment word: serial port count in bits 9-11, parallel port count in bits 14-15,
    // a coprocessor-less 80x25 colour machine with one floppy drive otherwise.
    const int com =
        static_cast<int>(std::count_if(settings_.com_ports.begin(), settings_.com_ports.end(),
                                       [](std::uint16_t p) { return p != 0; }));
    const int lpt =
        static_cast<int>(std::count_if(settings_.lpt_ports.begin(), settings_.lpt_ports.end(),
                                       [](std::uint16_t p) { return p != 0; }));
    // Two serial ports and one parallel port give 0021h | 0400h | 4000h = 4421h, so offset 10h
    // reads 21h and 11h reads 44h.
    const std::uint16_t equipment = static_cast<std::uint16_t>(0x0021 | (com << 9) | (lpt << 14));
    return at == 0x10 ? low(equipment) : high(equipment);
  }
  if (at == 0x13) return low(static_cast<std::uint16_t>(settings_.conventional_kb));
  if (at == 0x14) return high(static_cast<std::uint16_t>(settings_.conventional_kb));
  return 0;
}

int MachineFacts::peek_word(int segment, int offset) const {
  // peek() masks the offset to 16 bits, so a word at offset FFFFh takes its high byte from offset
  // 0 of the same segment.
  return peek(segment, offset) | (peek(segment, offset + 1) << 8);
}

int MachineFacts::processor_class() const {
  return std::clamp(settings_.processor_class, 1, 3);
}

std::int64_t MachineFacts::free_bytes() const {
  return std::max<std::int64_t>(0, settings_.free_bytes);
}

}  // namespace kp
