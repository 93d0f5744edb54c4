/*
 * Keeps the NAME=value list of the DOS world within its size bound and turns it to and from the
 * one string that is handed on. Names are compared in upper case, which works because dos_env_set
 * stores them so; decoding puts its entries through dos_env_set and thus gets the same bound and
 * the same single entry for a name. The list belongs to the caller.
 */
#include "platform/dos/dos_environment.h"

#include <cstdlib>

#include "platform/core/dos_path.h"

namespace kp {

namespace {

std::string_view entry_name(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

DosEnvironment default_dos_environment() {
  return {std::string("COMSPEC=") + kDefaultComspec, "PATH=C:\\", "PROMPT=$P$G"};
}

std::string dos_env_get(const DosEnvironment& env, std::string_view name) {
  const std::string key = dos_upper(name);
  for (const std::string& entry : env)
    if (entry_name(entry) == key) return entry.substr(key.size() + 1);
  return {};
}

std::size_t dos_environment_bytes(const DosEnvironment& env) {
  std::size_t bytes = 1;
  for (const std::string& entry : env) bytes += entry.size() + 1;
  return bytes;
}

bool dos_env_set(DosEnvironment& env, std::string_view name, std::string_view value) {
  const std::string key = dos_upper(name);
  // Such a name is ignored and still gives true, since false stands for lack of space alone.
  if (key.empty() || key.find('=') != std::string::npos) return true;
  std::string clean;
  for (char c : value)
    if (c != kDosEnvSeparator && c != '\0') clean += c;
  const std::size_t bytes = dos_environment_bytes(env);
  const std::size_t new_entry = clean.empty() ? 0 : key.size() + 1 + clean.size() + 1;
  for (auto it = env.begin(); it != env.end(); ++it) {
    if (entry_name(*it) != key) continue;
    if (clean.empty()) {
      env.erase(it);
      return true;
    }
    // The bound is tested only when the entry grows, so a value can be shortened even in a list
    // already over it.
    if (new_entry > it->size() + 1 &&
        bytes - (it->size() + 1) + new_entry > kMaxDosEnvironmentBytes)
      return false;
    *it = key + "=" + clean;
    return true;
  }
  if (clean.empty()) return true;
  if (bytes + new_entry > kMaxDosEnvironmentBytes) return false;
  env.push_back(key + "=" + clean);
  return true;
}

std::string encode_dos_environment(const DosEnvironment& env) {
  std::string out;
  for (const std::string& entry : env) {
    if (!out.empty()) out += kDosEnvSeparator;
    for (char c : entry)
      if (c != kDosEnvSeparator && c != '\0') out += c;
  }
  return out;
}

DosEnvironment decode_dos_environment(std::string_view encoded) {
  DosEnvironment env;
  std::size_t start = 0;
  // With `<=` an empty string still makes one pass, whose entry has no '=' and is dropped; after
  // the last entry start is size + 1, which ends the loop.
  while (start <= encoded.size()) {
    auto end = encoded.find(kDosEnvSeparator, start);
    if (end == std::string_view::npos) end = encoded.size();
    const std::string_view entry = encoded.substr(start, end - start);
    const auto eq = entry.find('=');
    if (eq != std::string_view::npos && eq > 0)
      dos_env_set(env, entry.substr(0, eq), entry.substr(eq + 1));
    start = end + 1;
  }
  return env;
}

DosEnvironment inherited_dos_environment() {
  const char* encoded = std::getenv(kDosEnvVariable);
  // A variable that is set but empty gives an empty environment, not the default one.
  if (encoded == nullptr) return default_dos_environment();
  return decode_dos_environment(encoded);
}

}  // namespace kp
