// A zero-filled buffer in IRAF's dynamic memory, freed when it goes. Its
// pointer (an index into the Mem common) is what IRAF routines take.
#pragma once

#include <cstddef>
#include <span>

namespace iraf {

namespace detail {
long allocate(std::size_t n, long type);
void release(long& p, long type) noexcept;
void* address(long p, long type);
}  // namespace detail

template <class T>
struct TypeCode;
template <>
struct TypeCode<float> {
  static constexpr long value = 6;  // TY_REAL
};
template <>
struct TypeCode<double> {
  static constexpr long value = 7;  // TY_DOUBLE
};

template <class T>
class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t n) : p_(detail::allocate(n, TypeCode<T>::value)), n_(n) {}
  Buffer(Buffer&& o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = 0, o.n_ = 0; }
  Buffer& operator=(Buffer&& o) noexcept {
    if (this != &o) {
      detail::release(p_, TypeCode<T>::value);
      p_ = o.p_, n_ = o.n_;
      o.p_ = 0, o.n_ = 0;
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { detail::release(p_, TypeCode<T>::value); }

  long pointer() const { return p_; }
  T* data() const { return p_ ? static_cast<T*>(detail::address(p_, TypeCode<T>::value)) : nullptr; }
  std::size_t size() const { return n_; }
  std::span<T> span() const { return {data(), n_}; }

 private:
  long p_ = 0;
  std::size_t n_ = 0;
};

}  // namespace iraf
