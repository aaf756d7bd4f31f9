#include "iraf/tempnames.h"

#include <unistd.h>

#include <algorithm>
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

bool known_tag(std::string_view tag) {
  const auto in = [tag](std::span<const std::string_view> list) { return std::ranges::find(list, tag) != list.end(); };
  const std::string_view single[] = {tags::kLog, tags::kOutput, tags::kHistogram, tags::kGalaxy, tags::kUpdate};
  return in(single) || in(tags::kModel) || in(tags::kResidual) || in(tags::kSymmetrized);
}

std::string own_name(std::string_view final_name, std::string_view tag) {
  if (!known_tag(tag)) throw Error(kTaskError, "No temporary tag " + std::string(tag));
  return std::string(directory_of(final_name)) + host_prefix() + std::to_string(getpid()) + "_" +
         std::string(tag);
}

// Whether the rest of a file name after "<prefix><pid>_" is one the package
// makes: a tag, or a tag's backup, then no extension or an image extension.
bool made_here(std::string_view rest) {
  const auto dot = rest.find('.');
  std::string_view tag = rest.substr(0, dot);
  if (dot != std::string_view::npos && !is_image_extension(rest.substr(dot + 1))) return false;
  if (tag.ends_with('b') && known_tag(tag.substr(0, tag.size() - 1))) return true;
  return known_tag(tag);
}

// A temporary `name` of this host is stale when its process has ended, or
// is this one and the temporary is no output of the running task (an earlier
// call that IRAF's error recovery cut short left it).
bool stale(long pid, const std::string& name) {
  if (pid == static_cast<long>(getpid())) return !is_pending(name);
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The process of a temporary's file name that follows the host prefix, or
// 0 when the name is none the package makes.
long owner(std::string_view rest) {
  long pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (error != std::errc() || end == rest.data() || *end != '_') return 0;
  return made_here(rest.substr(static_cast<std::size_t>(end - rest.data()) + 1)) ? pid : 0;
}

// An image goes with its pixel file; a text file, the one kind without an
// extension, goes as a file. A backup is a second name of another file (an
// image's header, whose pixel file is that image's): only the name goes.
void remove_temporary(const std::string& name) {
  const std::string_view extension = extension_of(name);
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  if (stem.ends_with("b.") || (extension.empty() && name.ends_with('b'))) {
    ::unlink(os_path(name).c_str());
  } else if (is_image_extension(extension)) {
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

void remove_stale_temps(std::string_view directory, std::span<const InputFiles> inputs) {
  const std::string prefix = host_prefix();
  std::vector<std::string> found;
  std::error_code error;
  const std::filesystem::path host_directory(directory.empty() ? "." : os_path(directory));
  for (const auto& entry : std::filesystem::directory_iterator(host_directory, error)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(prefix)) continue;
    const long pid = owner(std::string_view(file).substr(prefix.size()));
    const std::string name = std::string(directory) + file;
    if (pid > 0 && stale(pid, name) && !is_input_file(entry.path().string(), inputs)) found.push_back(name);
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
