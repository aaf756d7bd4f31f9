#include "iraf/membuf.h"

#include <utility>

#include "iraf/error.h"
#include "iraf/vos.h"

namespace iraf {

RealBuffer::RealBuffer(std::size_t n) : n_(n) {
  // IRAF allocates at least one element, so an empty buffer has an index too.
  long count = n == 0 ? 1 : static_cast<long>(n), type = kTyReal;
  checked([&] { xcallc_(&p_, &count, &type); });
}

RealBuffer::RealBuffer(RealBuffer&& other) noexcept
    : p_(std::exchange(other.p_, 0)), n_(std::exchange(other.n_, 0)) {}

RealBuffer::~RealBuffer() {
  if (p_ == 0) return;
  long type = kTyReal;
  try {
    checked([&] { xmfree_(&p_, &type); });
  } catch (const Error&) {
    // Already going: a failure to free is not worth a second error.
  }
}

std::span<float> RealBuffer::values() const { return {mem_at<float>(p_), n_}; }

}  // namespace iraf
