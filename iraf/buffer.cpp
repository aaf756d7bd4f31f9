#include "iraf/buffer.h"

#include "iraf/error.h"
#include "iraf/vos.h"

namespace iraf::detail {

long allocate(std::size_t n, long type) {
  long p = 0, count = static_cast<long>(n == 0 ? 1 : n);
  checked([&] { xcallc_(&p, &count, &type); });
  return p;
}

void release(long& p, long type) noexcept {
  if (p == 0) return;
  // xmfree may write its type argument: pass a copy.
  long t = type;
  xerpsh_();
  xmfree_(&p, &t);
  xerpoi_();
  p = 0;
}

void* address(long p, long type) {
  return type == 6 ? static_cast<void*>(mem_at<float>(p)) : static_cast<void*>(mem_at<double>(p));
}

}  // namespace iraf::detail
