// The installer's side of the tests and of a machine's first boot: a machine made ready at
// once (what every end-to-end test does) and a new machine with its distribution floppy,
// each against copying the same folders with cp -r in the same run; the start picture
// drawn and encoded, and decoded into mode 13h memory against a plain copy of the frame.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench_util.h"
#include "dist/program_dir.h"
#include "kpdos/machine.h"
#include "logo/pcx.h"
#include "logo/start_picture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const fs::path bin = kp::bench::build_bin();
  const fs::path root =
      fs::temp_directory_path() / ("kp_install_bench_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  constexpr int kRuns = 20;

  auto machines = [&](const char* what, const kp::ProgramDirWriter& ready,
                      const kp::ProgramDirWriter& floppy) {
    const auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i)
      kp::prepare_machine(root / (std::string(what) + std::to_string(i)), bin, ready, floppy);
    const double ours = ms_since(start) / kRuns;
    const auto copy_start = Clock::now();
    for (int i = 0; i < kRuns; ++i)
      kp::bench::run({"cp", "-r", (root / (std::string(what) + "0")).string(),
                      (root / (std::string(what) + "_cp" + std::to_string(i))).string()});
    const double cp = ms_since(copy_start) / kRuns;
    std::printf("%-34s %8.2f ms   (cp -r of the result: %6.2f ms)\n", what, ours, cp);
  };
  machines("ready machine (tests)", kp::write_ready_program_dir, {});
  machines("new machine with its floppy", {}, kp::write_distribution);

  auto start = Clock::now();
  std::string file;
  for (int i = 0; i < kRuns; ++i) file = kp::start_picture_file();
  std::printf("%-34s %8.2f ms   (%zu bytes)\n", "start picture drawn and encoded",
              ms_since(start) / kRuns, file.size());

  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  const auto header = kp::parse_pcx_header(bytes);
  std::vector<std::uint8_t> frame(320 * 200), raw(320 * 200, 7);
  constexpr int kDecodes = 2000;
  start = Clock::now();
  std::size_t written = 0;
  for (int i = 0; i < kDecodes; ++i) written += kp::decode_pcx_pixels(*header, bytes, frame, 320);
  const double decode_us = ms_since(start) * 1000 / kDecodes;
  start = Clock::now();
  for (int i = 0; i < kDecodes; ++i) {
    std::memcpy(frame.data(), raw.data(), raw.size());
    raw[static_cast<std::size_t>(i) % raw.size()] ^= frame[1];
  }
  const double copy_us = ms_since(start) * 1000 / kDecodes;
  std::printf("%-34s %8.2f us   (memcpy of the frame: %.2f us; %zu pixels each)\n",
              "start picture decoded", decode_us, copy_us, written / kDecodes);
  fs::remove_all(root);
  return 0;
}
