// The DOS services of one machine: made from its settings, kernel state and environment.
#include "platform/dos/host_dos.h"

#include <string>
#include <utility>

#include "platform/core/dos_path.h"
#include "platform/core/machine_names.h"
#include "platform/core/process.h"
#include "platform/dos/host_fs.h"
#include "platform/dos/short_name_cache.h"
#include "platform/peripherals/printer.h"

namespace kp {

namespace fs = std::filesystem;
using namespace host_fs;

namespace {

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace

HostDos::HostDos(MachineSettings settings, std::unique_ptr<KernelMemory> kernel, Clock& clock,
                 DosEnvironment environment)
    : settings_(std::move(settings)),
      kernel_(std::move(kernel)),
      clock_(clock),
      listing_clock_(&system_clock()),
      environment_(std::move(environment)) {
  if (!settings_.machine_dir.empty())
    set_short_name_store(settings_.machine_dir / kShortNameStoreFolder);
}

HostDos::~HostDos() {
  for (auto& [drive, root] : drive_roots_)
    if (root.fd >= 0) ::close(root.fd);
}

std::string HostDos::getenv(std::string_view name) {
  return dos_env_get(environment_, name);
}

void HostDos::reload_settings(MachineSettings settings) {
  settings_ = std::move(settings);
  // The folders of the drives as they were mapped are let go; the next look-up opens
  // them as the new map says.
  while (!drive_roots_.empty()) forget_root(drive_roots_.begin()->first);
}

std::unique_ptr<HostDos> make_test_dos(const fs::path& drive_c_root, Clock& clock) {
  MachineSettings settings = MachineSettings::defaults({});
  settings.drives = {{'C', fs::absolute(drive_c_root).string()}};
  settings.printer = {PrinterDestination::Kind::None, ""};
  return std::make_unique<HostDos>(std::move(settings), KernelMemory::in_process(), clock,
                                   default_dos_environment());
}

std::unique_ptr<HostDos> make_machine_dos(MachineSettings settings, Clock& clock) {
  // A process of an outside session works on that session's current directories.
  auto kernel = KernelMemory::map_file(process_machine_paths(settings.machine_dir).kernel());
  return std::make_unique<HostDos>(std::move(settings), std::move(kernel), clock,
                                   inherited_dos_environment());
}

}  // namespace kp
