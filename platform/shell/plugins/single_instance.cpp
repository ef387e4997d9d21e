#include "platform/shell/plugins/plugins.hpp"

namespace corv::shell {

struct SingleInstanceGuard::State {};

SingleInstanceGuard::SingleInstanceGuard(SecondInstanceCallback on_second_instance)
    : callback_(std::move(on_second_instance)) {}
SingleInstanceGuard::~SingleInstanceGuard() = default;

ShellStatus SingleInstanceGuard::initialize(const ShellHandle&, const nlohmann::json&) {
  return Ok{};
}

}  // namespace corv::shell
