#include "engine/host.h"

#include <string>

#include "engine/errors.h"

namespace c2d {
namespace {

class NoHost final : public Host {
 public:
  float real_param(std::string_view name) override {
    throw DomainError("no task to read parameter " + std::string(name));
  }
  void warn(std::string_view) override {}
};

NoHost no_host;
Host* current = &no_host;

}  // namespace

Host& host() { return *current; }

Host* set_host(Host* h) {
  Host* previous = current == &no_host ? nullptr : current;
  current = h ? h : &no_host;
  return previous;
}

}  // namespace c2d
