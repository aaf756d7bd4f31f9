// A buffer of reals in IRAF's dynamic memory, for the routines that take
// their arrays as Mem indices. Allocated zero-filled; freed when it goes.
#pragma once

#include <cstddef>
#include <span>

namespace iraf {

class RealBuffer {
 public:
  // Fails with IRAF's error when the memory cannot be had.
  explicit RealBuffer(std::size_t n);
  RealBuffer(RealBuffer&& other) noexcept;
  ~RealBuffer();
  RealBuffer(const RealBuffer&) = delete;
  RealBuffer& operator=(const RealBuffer&) = delete;
  RealBuffer& operator=(RealBuffer&&) = delete;

  // The Mem index of the first element.
  long index() const { return p_; }
  std::span<float> values() const;

 private:
  long p_ = 0;
  std::size_t n_;
};

}  // namespace iraf
