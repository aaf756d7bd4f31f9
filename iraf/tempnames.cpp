#include "iraf/tempnames.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "iraf/error.h"
#include "iraf/filename.h"
#include "iraf/image.h"
#include "iraf/pending.h"

namespace iraf {
namespace {

// "c2dtmp_<host>_": the host as eight hex digits of the FNV-1a hash of its name.
std::string host_prefix() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::uint32_t hash = 2166136261u;
  for (const char* c = host; *c != 0; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "c2dtmp_%08x_", hash);
  return prefix;
}

std::string own_name(std::string_view final_name, std::string_view tag) {
  return std::string(directory_of(final_name)) + host_prefix() + std::to_string(getpid()) + "_" +
         std::string(tag);
}

// A temporary `name` of this host is stale when its process has ended, or
// is this one and the temporary is no output of the running task (an earlier
// call that IRAF's error recovery cut short left it).
bool stale(long pid, const std::string& name) {
  if (pid == static_cast<long>(getpid())) return !is_pending(name);
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The process of a temporary's file name that follows the host prefix, or 0.
long owner(std::string_view rest) {
  long pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  return error == std::errc() && end != rest.data() && *end == '_' ? pid : 0;
}

// An image goes with its pixel file; a text file, the one kind without an
// extension, goes as a file. Anything else under the prefix (a pixel file
// whose header went first) stays: it may belong to an image renamed into place.
void remove_temporary(const std::string& name) {
  const std::string_view extension = extension_of(name);
  if (is_image_extension(extension)) {
    discard_image(name);
  } else if (extension.empty()) {
    delete_file(name);
  }
}

}  // namespace

std::string temp_image_name(std::string_view final_name, std::string_view tag) {
  std::string name = own_name(final_name, tag);
  const std::string_view extension = extension_of(final_name);
  if (is_image_extension(extension)) name += "." + std::string(extension);
  return name;
}

std::string temp_file_name(std::string_view final_name, std::string_view tag) {
  return own_name(final_name, tag);
}

void remove_stale_temps(std::string_view directory) {
  const std::string prefix = host_prefix();
  std::vector<std::string> found;
  std::error_code error;
  const std::filesystem::path host_directory(directory.empty() ? "." : os_path(directory));
  for (const auto& entry : std::filesystem::directory_iterator(host_directory, error)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(prefix)) continue;
    const long pid = owner(std::string_view(file).substr(prefix.size()));
    const std::string name = std::string(directory) + file;
    if (pid > 0 && stale(pid, name)) found.push_back(name);
  }
  for (const std::string& name : found) {
    try {
      remove_temporary(name);
    } catch (const Error&) {
      // Left for a later call: a stale temporary is in nobody's way.
    }
  }
}

}  // namespace iraf
