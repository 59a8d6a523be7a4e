#include "framework/json.hpp"

#include <string>

namespace ostrel::fw {

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels") {}

namespace {

// The library's own tree builder, stopped at the depth limit. The parser itself keeps no recursion.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit DepthLimitedBuilder(Json& root) : Base(root, true) {}

  bool start_object(std::size_t n) { return deeper() && Base::start_object(n); }
  bool start_array(std::size_t n) { return deeper() && Base::start_array(n); }
  bool end_object() { --depth_; return Base::end_object(); }
  bool end_array() { --depth_; return Base::end_array(); }

  bool too_deep = false;

 private:
  bool deeper() {
    if (++depth_ <= kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  }
  std::size_t depth_ = 0;
};

}  // namespace

Json parse_json(std::string_view text) {
  Json root;
  DepthLimitedBuilder builder(root);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  // Syntax errors have thrown already; the builder stops the parse only at the depth limit.
  if (!ok || builder.too_deep) throw JsonTooDeep();
  return root;
}

}  // namespace ostrel::fw
