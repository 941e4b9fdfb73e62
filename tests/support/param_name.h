#pragma once
// Names of parameterised cases: each row carries a `name` that says what it
// pins (letters, digits and '_'), so that test names are stable and readable.
#include <gtest/gtest.h>

#include <string>

struct row_name {
  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& info) const {
    return info.param.name;
  }
};
