#pragma once
// A strict JSON reader whose faults read as a name and a place ("expected value at line 1 column 1"),
// for texts that other programs print and that the page shows when they are wrong.
#include <stdexcept>
#include <string_view>

#include "framework/json.hpp"

namespace ostrel {

class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One JSON value filling the whole text (white space around it allowed). Nesting deeper than 128
// arrays or objects is refused rather than read, so hostile input cannot exhaust the stack.
fw::Json read_json(std::string_view text);

}  // namespace ostrel
