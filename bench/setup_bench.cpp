// What SETUP's all-or-nothing writes cost: each command on a group of 199 items, done as
// the editor does it (the record steps on the file's bytes in memory, the whole content
// written beside the group file and put in its place) and, as its peer, only the records
// that change written in place one at a time through the group file's record operation
// (the least an in-place way writes, and not safe against a kill).
// Prints the time per command and the bytes each way writes. Also checks that both ways
// leave the same bytes.
// Usage: setup_bench [rounds, default 200]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "data/menu_group.h"
#include "editor/group_edits.h"
#include "platform/core/clock.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_dos.h"

namespace {

using namespace kp;
namespace fs = std::filesystem;

constexpr char kDir[] = "C:\\KIVOPANE";

std::string group_bytes() {
  RecordImage image;
  image.write(1, header_record("BENCH", 200));
  for (int i = 1; i <= 199; ++i) {
    MenuRecord r;
    r.description = "Item " + std::to_string((i * 7919) % 199);
    r.path = "C:\\APPS\\" + std::to_string(i);
    r.program = "P" + std::to_string(i) + ".EXE";
    image.write(i + 1, r);
  }
  return image.bytes();
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const fs::path root =
      fs::temp_directory_path() / ("kp_setup_bench_" + std::to_string(::getpid()));
  fs::create_directories(root / "KIVOPANE");
  FakeClock clock;
  auto dos = make_test_dos(root, clock);
  const fs::path file = root / "KIVOPANE" / "KP.CFG";
  const std::string start = group_bytes();

  const struct {
    const char* name;
    std::function<void(RecordImage&)> edit;
  } commands[] = {
      {"add the 200th item",
       [](RecordImage& i) {
         MenuRecord r;
         r.description = "New";
         append_item(i, "BENCH", r);
       }},
      {"delete item 1", [](RecordImage& i) { delete_item(i, "BENCH", 1); }},
      {"move item 1 to 199", [](RecordImage& i) { move_item(i, 1, 199); }},
      {"sort by description",
       [](RecordImage& i) {
         const RecordImage before = i;
         apply_order(i, before, sort_order(before, SortKey::Description, kDir));
       }},
  };

  std::printf("%-22s %14s %14s %14s %14s\n", "command", "commit us", "in place us", "commit bytes",
              "in place bytes");
  int mismatches = 0;
  for (const auto& c : commands) {
    using Clock = std::chrono::steady_clock;
    // The editor's way.
    double commit_us = 0;
    long commit_bytes = 0;
    std::string commit_result;
    for (int r = 0; r < rounds; ++r) {
      std::ofstream(file, std::ios::binary) << start;
      const auto t0 = Clock::now();
      GroupStore store(*dos, kDir, "KP.CFG");
      RecordImage image = store.load();
      c.edit(image);
      store.commit(image);
      commit_us += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      commit_bytes = static_cast<long>(image.bytes().size());
      commit_result = slurp(file);
    }
    // The peer: each changed record written where it lies.
    double place_us = 0;
    long place_bytes = 0;
    std::string place_result;
    for (int r = 0; r < rounds; ++r) {
      std::ofstream(file, std::ios::binary) << start;
      const auto t0 = Clock::now();
      GroupFile group(*dos, kDir, "KP.CFG");
      RecordImage image = GroupStore(*dos, kDir, "KP.CFG").load();
      const RecordImage before = image;
      c.edit(image);
      place_bytes = 0;
      for (std::int64_t rec = 1; rec * static_cast<std::int64_t>(MenuRecord::kBytes) <=
                                 static_cast<std::int64_t>(image.bytes().size());
           ++rec) {
        const bool past_end = rec * static_cast<std::int64_t>(MenuRecord::kBytes) >
                              static_cast<std::int64_t>(before.bytes().size());
        if (!past_end && image.raw(rec) == before.raw(rec)) continue;
        group.write_record(rec, image.read(rec));  // decoded and encoded: the same bytes
        place_bytes += static_cast<long>(MenuRecord::kBytes);
      }
      place_us += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      place_result = slurp(file);
    }
    if (commit_result != place_result) {
      ++mismatches;
      std::printf("(%s: %zu and %zu bytes)\n", c.name, commit_result.size(), place_result.size());
    }
    std::printf("%-22s %14.1f %14.1f %14ld %14ld\n", c.name, commit_us / rounds, place_us / rounds,
                commit_bytes, place_bytes);
  }
  fs::remove_all(root);
  if (mismatches != 0) std::printf("MISMATCH: %d commands left different bytes\n", mismatches);
  return mismatches == 0 ? 0 : 1;
}
