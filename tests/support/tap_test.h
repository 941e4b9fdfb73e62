#pragma once
// The fixture of the tape tests, import and export alike: the shared state
// at its start values and a folder for the tapes.
#include <gtest/gtest.h>

#include "core/command.h"
#include "support/temp_dir.h"

class Tap : public ::testing::Test {
 protected:
  void SetUp() override { command::reset_run_state(); }
  temp_dir dir;
};
