// What the machine's BIOS and memory managers report, from the machine settings: the
// memory size (interrupt 12h), the expanded memory manager (interrupt 67h and its device
// EMMXXXX0), the extended memory driver (interrupt 2Fh and its entry point), the BIOS
// data area (serial and parallel port addresses), the processor class and the bytes
// free for a program's own data. Interrupt 33h, the mouse driver, is served elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/machine_settings.h"
#include "platform/core/regs.h"

namespace kp {

class MachineFacts {
 public:
  explicit MachineFacts(const MachineSettings& settings);

  // Interrupts 12h, 67h and 2Fh as the programs call them. A service with no driver
  // behind it (67h without an expanded memory manager) leaves the registers as they
  // were; other interrupt numbers too.
  //  12h: AX = conventional memory in KB.
  //  67h: AH = 40h status (AH = 0); 41h page frame (AH = 0, BX = segment); 42h page
  //       counts (AH = 0, DX = total 16 KB pages, BX = free pages); 46h version (AH = 0,
  //       AL = 40h, version 4.0); other functions AH = 84h (function not defined).
  //  2Fh: AX = 4300h: AL = 80h when an extended memory driver is present;
  //       AX = 4310h: BX = a non-zero entry-point token for xms (ES:BX on a PC).
  void interrupt(int number, Regs& regs) const;
  // A call of the extended memory driver's entry point: AH = 00h version (AX = 0300h,
  // BX = driver revision, DX = 1 with the high memory area); AH = 08h free memory (AX =
  // largest free block in KB, DX = total free KB, BL = 0); other functions AX = 0,
  // BL = 80h (not implemented). Without a driver: AX = 0, BL = 80h.
  void xms(Regs& regs) const;
  // The attribute a search for a device name finds (40h for EMMXXXX0 when an expanded
  // memory manager is loaded), or nullopt when no such device exists.
  std::optional<std::uint8_t> device_attribute(std::string_view name) const;

  // A byte of memory by segment and offset. The BIOS data area (0040:0000 to 0040:00FF)
  // holds the COM1-COM4 base addresses at 0, the LPT1-LPT3 ones at 8 (16-bit words, low
  // byte first), the equipment word at 10h and the memory size in KB at 13h; every other
  // byte reads 0.
  int peek(int segment, int offset) const;
  int peek_word(int segment, int offset) const;

  int processor_class() const;  // 1 = 8086/8088/80186, 2 = 80286, 3 = 80386 and later
  std::int64_t free_bytes() const;

  // Totals the managers report.
  int ems_total_pages() const;
  int ems_free_pages() const;
  int xms_free_kb() const;

 private:
  MachineSettings settings_;  // a copy: the facts do not change while a program runs
};

}  // namespace kp
