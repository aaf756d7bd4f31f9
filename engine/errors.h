// Exceptions of the model image engine. The engine never prints and never
// exits: it throws, and the task boundary turns the exception into one IRAF
// error, so the destructors between here and there release what they hold.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace c2d {

// A value outside the domain of a formula (E >= 1, a root that cannot be
// bracketed, a mesh larger than the FFT supports): refuse rather than go on
// with a NaN or an infinity.
// The code is what the CL shows as the error number.
class DomainError : public std::runtime_error {
 public:
  explicit DomainError(const std::string& message, long code = 1)
      : std::runtime_error(message), format_(message), code_(code) {}
  // A message with reals in it: each "%g" of `format` stands for the next of
  // `reals`. what() prints them with the seven digits a real carries; a task
  // prints them with its own formatter, as its other lines, from format()
  // and reals().
  DomainError(const std::string& format, std::initializer_list<float> reals, long code = 1)
      : std::runtime_error(fill(format, reals, [](float v) {
          char text[32];
          std::snprintf(text, sizeof text, "%.7g", static_cast<double>(v));
          return std::string(text);
        })),
        format_(format),
        reals_(reals),
        code_(code) {}
  const std::string& format() const { return format_; }
  const std::vector<float>& reals() const { return reals_; }
  long code() const { return code_; }

  // `format` with each "%g" replaced by the text `print` gives the next real.
  template <class Reals, class Print>
  static std::string fill(const std::string& format, const Reals& reals, Print print) {
    std::string text;
    std::size_t from = 0;
    for (float v : reals) {
      const std::size_t mark = format.find("%g", from);
      if (mark == std::string::npos) break;
      text += format.substr(from, mark - from) + print(v);
      from = mark + 2;
    }
    return text + format.substr(from);
  }

 private:
  std::string format_;
  std::vector<float> reals_;
  long code_;
};

}  // namespace c2d
