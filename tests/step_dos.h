// A DOS whose writes can be stopped after a given number of steps, for the tests that
// kill a write of more than one step at every step: it passes everything to the real one,
// but counts every step that changes a file (an open for writing, each write, a copy, a
// delete, a rename) and records interpreter runs instead of running them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "forwarding_dos.h"
#include "platform/dos/dos.h"

namespace kp::test {

// Stands for a program killed in the middle of its writes.
struct Stopped {};

// A DOS that passes everything to the real one, but records interpreter runs and counts
// every step that changes a file (an open for writing, each write, a copy, a delete, a
// rename); with `stop_after` set, the step after that many throws Stopped.
class StepDos final : public test::ForwardingDos {
 public:
  explicit StepDos(std::unique_ptr<Dos> inner) : ForwardingDos(std::move(inner)) {}

  std::vector<std::string> runs;
  int run_code = 0;
  int steps = 0;
  int stop_after = -1;

  void step() {
    if (stop_after >= 0 && steps >= stop_after) throw Stopped{};
    ++steps;
  }

  std::unique_ptr<DosFile> open(std::string_view p, OpenMode mode, int record_length) override;
  void kill(std::string_view p) override {
    step();
    inner_->kill(p);
  }
  void rename(std::string_view a, std::string_view b) override {
    step();
    inner_->rename(a, b);
  }
  void copy(std::string_view a, std::string_view b) override {
    step();
    inner_->copy(a, b);
  }
  int run(std::string_view command) override {
    runs.emplace_back(command);
    return run_code;
  }
  [[noreturn]] void exec(std::string_view) override { throw Stopped{}; }
};

// A file whose writes are steps of its StepDos.
class StepFile final : public DosFile {
 public:
  StepFile(StepDos& dos, std::unique_ptr<DosFile> inner) : dos_(dos), inner_(std::move(inner)) {}
  std::string read_line() override { return inner_->read_line(); }
  bool eof() override { return inner_->eof(); }
  void write(std::string_view text) override {
    dos_.step();
    inner_->write(text);
  }
  void write_line(std::string_view text) override {
    dos_.step();
    inner_->write_line(text);
  }
  std::string read_record(std::int64_t r) override { return inner_->read_record(r); }
  void write_record(std::int64_t r, std::string_view bytes) override {
    dos_.step();
    inner_->write_record(r, bytes);
  }
  int record_length() const override { return inner_->record_length(); }
  std::int64_t length() override { return inner_->length(); }

 private:
  StepDos& dos_;
  std::unique_ptr<DosFile> inner_;
};

inline std::unique_ptr<DosFile> StepDos::open(std::string_view p, OpenMode mode,
                                              int record_length) {
  if (mode == OpenMode::Output || mode == OpenMode::Append) step();
  return std::make_unique<StepFile>(*this, inner_->open(p, mode, record_length));
}

}  // namespace kp::test
