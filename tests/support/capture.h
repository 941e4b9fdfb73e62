#pragma once
// What code run in this process prints on standard output.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>

#include "core/command.h"

// Runs f and returns what it printed. Captures do not nest.
template <class F>
std::string captured(F&& f) {
  testing::internal::CaptureStdout();
  std::forward<F>(f)();
  return testing::internal::GetCapturedStdout();
}

// One command group as the shell runs it: count check, then exec.
inline std::string run_command(command& cmd, std::list<std::string> params) {
  return captured([&] { cmd.process(std::move(params)); });
}
