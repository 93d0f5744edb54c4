// What the BIOS and the memory managers report, from the machine settings.
#include "platform/dos/machine_facts.h"

#include <gtest/gtest.h>

namespace kp {
namespace {

// Only AX and BX are loaded; the other registers keep what Regs starts with. The block is returned
// after the interrupt has run, so a test can check both the registers that were answered and those
// that had to stay as they were.
Regs call(const MachineFacts& facts, int number, std::uint16_t ax, std::uint16_t bx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  facts.interrupt(number, r);
  return r;
}

TEST(MachineFactsTest, MemorySizeInterrupt) {
  MachineSettings s = MachineSettings::defaults({});
  EXPECT_EQ(call(MachineFacts(s), 0x12, 0).ax, 640);
  s.conventional_kb = 512;
  EXPECT_EQ(call(MachineFacts(s), 0x12, 0).ax, 512);
}

TEST(MachineFactsTest, ExpandedMemoryManagerFunctions) {
  MachineSettings s = MachineSettings::defaults({});
  s.expanded_kb = 4096;
  const MachineFacts facts(s);
  EXPECT_EQ(facts.device_attribute("EMMXXXX0"), std::optional<std::uint8_t>(0x40));
  // The device name is looked up without regard to case, as DOS programs may open it either way.
  EXPECT_EQ(facts.device_attribute("emmxxxx0"), std::optional<std::uint8_t>(0x40));
  EXPECT_EQ(facts.device_attribute("NOSUCH"), std::nullopt);
  // The EMS status comes back in AH, hence the shift by 8; zero means success.
  EXPECT_EQ(call(facts, 0x67, 0x4000).ax >> 8, 0);
  const Regs frame = call(facts, 0x67, 0x4100);
  EXPECT_EQ(frame.ax >> 8, 0);
  EXPECT_EQ(frame.bx, 0xE000);
  const Regs pages = call(facts, 0x67, 0x4200);
  EXPECT_EQ(pages.ax >> 8, 0);
  EXPECT_EQ(pages.dx, 256);  // 4096 KB in 16 KB pages
  // BX counts the free pages and DX the total; they are equal because nothing is ever allocated
  // here.
  EXPECT_EQ(pages.bx, 256);
  // AX is compared whole: AH is the zero status and AL the version in BCD, 0x40 for 4.0.
  EXPECT_EQ(call(facts, 0x67, 0x4600).ax, 0x0040);
  // A function the manager does not offer must fail with 0x84 in AH, not come back as a success.
  EXPECT_EQ(call(facts, 0x67, 0x5B00).ax >> 8, 0x84);
}

TEST(MachineFactsTest, NoExpandedMemoryManager) {
  MachineSettings s = MachineSettings::defaults({});
  s.ems_driver = false;
  const MachineFacts facts(s);
  EXPECT_EQ(facts.device_attribute("EMMXXXX0"), std::nullopt);
  // BX goes in as 0x1234 so that an untouched register can be told from an answer of zero pages.
  const Regs r = call(facts, 0x67, 0x4200, 0x1234);
  EXPECT_EQ(r.ax, 0x4200);  // nothing answers
  EXPECT_EQ(r.bx, 0x1234);
  EXPECT_EQ(facts.ems_total_pages(), 0);
}

TEST(MachineFactsTest, ExtendedMemoryDriver) {
  MachineSettings s = MachineSettings::defaults({});
  s.extended_kb = 15360;
  s.expanded_kb = 4096;
  const MachineFacts facts(s);
  // AL alone carries the installation answer, 0x80 for a driver that is present.
  EXPECT_EQ(call(facts, 0x2F, 0x4300).ax & 0xFF, 0x80);
  EXPECT_NE(call(facts, 0x2F, 0x4310).bx, 0);
  Regs r;
  r.ax = 0x0800;
  facts.xms(r);
  // 15360 - 64 - 4096 leaves 11200 KB.
  EXPECT_EQ(r.dx, 15360 - 64 - 4096);  // less the high memory area and the EMS pages
  // AX is the largest free block and DX the total, so equal values mean one unbroken block.
  EXPECT_EQ(r.ax, r.dx);
  EXPECT_EQ(r.bx & 0xFF, 0);
  r.ax = 0x0000;
  facts.xms(r);
  EXPECT_EQ(r.ax, 0x0300);

  s.xms_driver = false;
  const MachineFacts none(s);
  EXPECT_EQ(call(none, 0x2F, 0x4300).ax, 0x4300);
  r.ax = 0x0800;
  // Even with the driver off, a direct call gets a defined answer: no memory in AX and error 0x80
  // in BL.
  none.xms(r);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bx & 0xFF, 0x80);
}

// 384 - 64 - 4096 would be -3776, so the result has to stop at zero.
TEST(MachineFactsTest, SmallExtendedMemoryNeverGoesNegative) {
  MachineSettings s = MachineSettings::defaults({});
  s.extended_kb = 384;
  s.expanded_kb = 4096;
  EXPECT_EQ(MachineFacts(s).xms_free_kb(), 0);
}

TEST(MachineFactsTest, BiosDataAreaHoldsThePortAddresses) {
  MachineSettings s = MachineSettings::defaults({});
  s.com_ports = {0x3F8, 0x2F8, 0, 0x2E8};
  s.lpt_ports = {0, 0x278, 0x3BC};
  const MachineFacts facts(s);
  struct Case {
    int segment, offset, word;
  };
  // The four serial words start at offset 0 and the three parallel words at 8, with zeros kept in
  // their slots. An address counts by segment * 16 + offset: 0x3F:0x1A is 0x40A, the same word as
  // 0x40:10. Places that hold no fact read as zero.
  const Case cases[] = {
      {0x40, 0, 0x3F8},    {0x40, 2, 0x2F8},    {0x40, 4, 0},      {0x40, 6, 0x2E8},
      {0x40, 8, 0},        {0x40, 10, 0x278},   {0x40, 12, 0x3BC}, {0x40, 0x13, 640},
      {0x0, 0x400, 0x3F8}, {0x3F, 0x1A, 0x278}, {0x40, 0x80, 0},   {0xB800, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(facts.peek_word(c.segment, c.offset), c.word) << c.segment << ":" << c.offset;
  EXPECT_EQ(facts.peek(0x40, 0), 0xF8);
  EXPECT_EQ(facts.peek(0x40, 1), 0x03);
  // Nonzero ports are counted, not slots up to the last one used: the gap at COM3 gives three
  // serial ports, the empty LPT1 two parallel ones.
  const int equipment = facts.peek_word(0x40, 0x10);
  EXPECT_EQ((equipment >> 9) & 7, 3);   // serial ports
  EXPECT_EQ((equipment >> 14) & 3, 2);  // parallel ports
}

TEST(MachineFactsTest, ProcessorClassAndFreeBytes) {
  MachineSettings s = MachineSettings::defaults({});
  EXPECT_EQ(MachineFacts(s).processor_class(), 3);
  EXPECT_EQ(MachineFacts(s).free_bytes(), 400000);
  s.processor_class = 2;
  s.free_bytes = 123456;
  EXPECT_EQ(MachineFacts(s).processor_class(), 2);
  EXPECT_EQ(MachineFacts(s).free_bytes(), 123456);
}

TEST(MachineFactsTest, OtherInterruptsLeaveRegistersAlone) {
  const MachineFacts facts(MachineSettings::defaults({}));
  const Regs r = call(facts, 0x21, 0x3000, 7);
  EXPECT_EQ(r.ax, 0x3000);
  EXPECT_EQ(r.bx, 7);
}

}  // namespace
}  // namespace kp
