// IRAF file names: the files they name. Each operation fails with IRAF's error.
#pragma once

#include <string_view>

namespace iraf {

bool file_exists(std::string_view name);
void delete_file(std::string_view name);

}  // namespace iraf
