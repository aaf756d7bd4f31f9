/*
 * Throws a task error for any name over kMaxName characters, naming the parameter and quoting the
 * name's first 40 characters.
 */
#include "iraf/names.h"

#include <string>

#include "iraf/error.h"

namespace iraf {

void check_name(std::string_view what, std::string_view name) {
  if (name.size() > kMaxName) {
    throw Error(kTaskError, std::string(what) + " name longer than " + std::to_string(kMaxName) +
                                " characters: " + std::string(name.substr(0, 40)) + "...");
  }
}

}  // namespace iraf
