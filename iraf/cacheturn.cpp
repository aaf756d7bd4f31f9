#include "iraf/cacheturn.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "iraf/env.h"
#include "iraf/error.h"
#include "iraf/filename.h"

namespace iraf {
namespace {

// Its own lock file, which no other lock of the package waits on: a turn
// holds nothing else up and so never waits in a circle with a call that
// holds the directory's lock.
constexpr std::string_view kTurnFile = ".c2d.cache.lock";

}  // namespace

CacheTurn::CacheTurn() {
  std::string cache = env::get("cache");
  while (cache.size() > 1 && cache.back() == '/') cache.pop_back();
  // IRAF uses the cache only when its directory exists.
  if (cache.empty() || ::access(os_path(cache).c_str(), F_OK) != 0) return;
  try {
    lock_.emplace(std::vector<std::string_view>{directory_of(cache)}, kTurnFile);
  } catch (const Error&) {
    // A directory this user may not write: no turns to take there.
  }
}

}  // namespace iraf
