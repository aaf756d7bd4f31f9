// A fit log that keeps every line's IRAF format and arguments, so tests
// compare what IRAF's formatter would receive, not C-formatted text.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "fit/fitlog.h"

namespace c2d::test {

// An argument as the sink received it; strings are copied, since the caller's
// may not outlive the call.
using Arg = std::variant<float, double, long, std::string>;

struct LoggedLine {
  std::string format;
  std::vector<Arg> args;
  float real(std::size_t k) const { return std::get<float>(args.at(k)); }
  long integer(std::size_t k) const { return std::get<long>(args.at(k)); }
  std::string text(std::size_t k) const { return std::get<std::string>(args.at(k)); }
};

class RecordingLog final : public LogSink {
 public:
  void line(std::string_view format, std::initializer_list<iraf::FormatArg> args) override {
    LoggedLine l{std::string(format), {}};
    for (const auto& a : args)
      std::visit(
          [&](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>)
              l.args.emplace_back(std::string(v));
            else
              l.args.emplace_back(v);
          },
          a);
    lines.push_back(std::move(l));
  }
  std::vector<LoggedLine> lines;
};

}  // namespace c2d::test
