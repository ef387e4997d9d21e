// support: small pieces every room of the shell may use: its error type (here), GObject
// references, the process's signals and the session bus.
#pragma once

#include <string>

#include "platform/common/result.hpp"

namespace corv::shell {

// The error of the shell's builder, window, menu, tray and event operations.
struct ShellError {
  std::string text;
};

template <class T>
using ShellResult = Result<T, ShellError>;
using ShellStatus = Result<Ok, ShellError>;

inline Failure<ShellError> shell_error(std::string text) { return {ShellError{std::move(text)}}; }

}  // namespace corv::shell
