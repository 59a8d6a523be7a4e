#pragma once
// A strict JSON reader whose faults read as a name and a place ("expected value at line 1 column 1"),
// for texts that other programs print and that the page shows when they are wrong.
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

#include "framework/json.hpp"

namespace ostrel {

class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads one JSON value filling the whole text (white space around it allowed) as a list of items, without
// building the value: each element of a top-level array, in order, or a top-level object alone, goes to
// `on_item` as it is read; any other value gives no item. An object item arrives holding only its members
// named in `keys` that are strings or booleans (a member of another type is null; a repeated key keeps its
// last value); an item that is no object arrives as null. So time and memory stay linear in the text
// however many keys or elements it holds. The whole text is checked: a fault after some items throws
// JsonReadError all the same. Nesting deeper than 128 arrays or objects is refused rather than read, so
// hostile input cannot exhaust the stack.
void read_json_items(std::string_view text, std::initializer_list<std::string_view> keys,
                     const std::function<void(const fw::Json&)>& on_item);

}  // namespace ostrel
