// A Dos and ProgramStarter that hands every call to another one (the inner DOS's own
// program starter: a HostDos or another ForwardingDos): the test doubles of the DOS
// services derive from it and override only what they record or change (runs, hand-overs,
// failing opens). RunRecordingDos is the one for screens that run commands through the
// interpreter.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/program_starter.h"

namespace kp::test {

class ForwardingDos : public Dos, public ProgramStarter {
 public:
  explicit ForwardingDos(std::unique_ptr<Dos> inner)
      : inner_(std::move(inner)), inner_programs_(dynamic_cast<ProgramStarter*>(inner_.get())) {}

  std::filesystem::path host_path(std::string_view p) override { return inner_->host_path(p); }
  std::string full_path(std::string_view p) override { return inner_->full_path(p); }
  bool exists(std::string_view p) override { return inner_->exists(p); }
  std::unique_ptr<DosFile> open(std::string_view p, OpenMode mode, int record_length) override {
    return inner_->open(p, mode, record_length);
  }
  void kill(std::string_view p) override { inner_->kill(p); }
  void rename(std::string_view a, std::string_view b) override { inner_->rename(a, b); }
  void copy(std::string_view a, std::string_view b) override { inner_->copy(a, b); }
  void remove_unfinished_copies(std::string_view d) override {
    inner_->remove_unfinished_copies(d);
  }
  std::optional<DirEntry> find_first(std::string_view p, std::uint8_t m) override {
    return inner_->find_first(p, m);
  }
  std::optional<DirEntry> find_next() override { return inner_->find_next(); }
  void chdir(std::string_view p) override { inner_->chdir(p); }
  void mkdir(std::string_view p) override { inner_->mkdir(p); }
  void rmdir(std::string_view p) override { inner_->rmdir(p); }
  std::uint64_t free_space(char d) override { return inner_->free_space(d); }
  std::string volume_label(char d) override { return inner_->volume_label(d); }
  char current_drive() override { return inner_->current_drive(); }
  void set_current_drive(char d) override { inner_->set_current_drive(d); }
  std::string current_dir(char d) override { return inner_->current_dir(d); }
  bool drive_mapped(char d) override { return inner_->drive_mapped(d); }
  std::string date() override { return inner_->date(); }
  std::string time() override { return inner_->time(); }
  double timer() override { return inner_->timer(); }
  void randomize(double seed) override { inner_->randomize(seed); }
  double rnd() override { return inner_->rnd(); }
  std::string getenv(std::string_view n) override { return inner_->getenv(n); }
  int run(std::string_view command) override { return inner_programs().run(command); }
  [[noreturn]] void exec(std::string_view command) override {
    inner_programs().exec(command);
    std::abort();  // the inner exec does not return either
  }
  void set_handoff_hooks(std::function<void()> before, std::function<void()> after) override {
    inner_programs().set_handoff_hooks(std::move(before), std::move(after));
  }

 protected:
  ProgramStarter& inner_programs() {
    if (inner_programs_ == nullptr) throw std::logic_error("the inner DOS runs no programs");
    return *inner_programs_;
  }

  std::unique_ptr<Dos> inner_;
  ProgramStarter* inner_programs_;
};

// run() recorded (and handed to `on_run`, which may stand in for what the command does)
// instead of run; exec() fails the test instead of replacing it; everything else the
// inner one.
class RunRecordingDos final : public ForwardingDos {
 public:
  explicit RunRecordingDos(std::unique_ptr<Dos> inner) : ForwardingDos(std::move(inner)) {}

  std::vector<std::string> runs;
  std::function<void(std::string_view)> on_run;

  int run(std::string_view command) override {
    runs.emplace_back(command);
    if (on_run) on_run(command);
    return 0;
  }
  [[noreturn]] void exec(std::string_view command) override {
    throw std::logic_error("exec " + std::string(command));
  }
};

}  // namespace kp::test
