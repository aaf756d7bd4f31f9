// IRAF file names ("name", "sub/name", "ldir$name"): their parts, the host
// file they map to, the files they name, and the settings that let IRAF
// replace a file ("clobber", "imclobber"). Each operation on a file fails
// with IRAF's error.
#pragma once

#include <string>
#include <string_view>

namespace iraf {

// The directory part of `name`, up to its last "/" or "$" ("" for none).
std::string_view directory_of(std::string_view name);
// What follows the last dot of the file part of `name`, without the dot ("" for none).
std::string_view extension_of(std::string_view name);
// The host file name IRAF opens for `name` (logical directories expanded).
std::string os_path(std::string_view name);

bool file_exists(std::string_view name);
void delete_file(std::string_view name);

// Whether the environment variable `name` (such as "clobber") is yes; an
// unset variable is no.
bool env_flag(std::string_view name);

}  // namespace iraf
