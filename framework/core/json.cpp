#include "framework/json.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace ostrel::fw {

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels") {}

namespace {

// Builds the tree as the library's own builder does (a repeated key keeps its first place and takes the
// last value), stopped at the depth limit. The ordered object looks a key up by walking all of its
// keys, so the library's builder costs the square of an object's size: 95,000 keys took 23 s. Here
// each open object has a hash of its keys, and reading stays linear.
class LinearBuilder {
 public:
  explicit LinearBuilder(Json& root) : root_(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(v); }
  bool string(Json::string_t& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) {
    if (!deeper()) return false;
    Json* v = put_value(Json::object());
    stack_.push_back(v);
    keys_.emplace_back();
    return true;
  }
  bool key(Json::string_t& k) {
    // The object's own vector, reached past its map-like face that would search it.
    auto& entries = static_cast<Json::object_t::Container&>(stack_.back()->get_ref<Json::object_t&>());
    auto [it, fresh] = keys_.back().try_emplace(k, entries.size());
    if (fresh) entries.emplace_back(std::move(k), nullptr);
    slot_ = &entries[it->second].second;
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    keys_.pop_back();
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    if (!deeper()) return false;
    stack_.push_back(put_value(Json::array()));
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    --depth_;
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

  bool too_deep = false;

 private:
  template <class V>
  bool put(V&& v) {
    put_value(Json(std::forward<V>(v)));
    return true;
  }
  Json* put_value(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      auto& array = top.get_ref<Json::array_t&>();
      array.push_back(std::move(v));
      return &array.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool deeper() {
    if (++depth_ <= kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::vector<std::unordered_map<std::string, std::size_t>> keys_;
  Json* slot_ = nullptr;
  std::size_t depth_ = 0;
};

}  // namespace

Json parse_json(std::string_view text) {
  Json root;
  LinearBuilder builder(root);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
  // Syntax errors have thrown already; the builder stops the parse only at the depth limit.
  if (!ok || builder.too_deep) throw JsonTooDeep();
  return root;
}

}  // namespace ostrel::fw
