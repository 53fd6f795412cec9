/*
 * Builds a JSON document from nlohmann's parser events, so that a repeated member can stop the
 * parse. Scalars go through add, containers through open and close, and place puts each value
 * where it belongs. A callback that returns false ends the parse, and parse_strict_json then gives
 * nothing.
 */
#include "offline/strict_json.hpp"

#include <vector>

namespace fq::offline {
namespace {

using json = nlohmann::json;

// Builds the document like the library's own reader, except that key() refuses a repeat.
class StrictBuilder final : public nlohmann::json_sax<json> {
 public:
  json root;

  bool null() override { return add(nullptr); }
  bool boolean(bool v) override { return add(v); }
  bool number_integer(number_integer_t v) override { return add(v); }
  bool number_unsigned(number_unsigned_t v) override { return add(v); }
  bool number_float(number_float_t v, const string_t&) override { return add(v); }
  bool string(string_t& v) override { return add(std::move(v)); }
  // Only binary formats such as CBOR carry these; JSON text has none.
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& k) override {
    json& object = *open_.back();
    if (object.contains(k)) return false;
    // Creates the member as null at once, so a later repeat is found by contains; place then
    // overwrites the null.
    slot_ = &object[k];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // For {"a":[1]}: the object becomes root, key points slot_ at a null "a", the array replaces
  // that null, and 1 is appended to the array.
  template <class V>
  json* place(V&& v) {
    if (open_.empty()) {
      // Parentheses matter: braces could wrap the value in a one-element array.
      root = json(std::forward<V>(v));
      return &root;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<V>(v));
      return &parent.back();
    }
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }
  template <class V>
  bool add(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  bool open(json container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // The containers still open, outermost first, as pointers into root. They stay valid because
  // only the innermost one grows: an array gains no element, and so cannot reallocate, while a
  // child of it is open.
  std::vector<json*> open_;
  json* slot_ = nullptr;
};

}  // namespace

std::optional<nlohmann::json> parse_strict_json(std::string_view text) {
  StrictBuilder builder;
  try {
    if (!json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::move(builder.root);
}

}  // namespace fq::offline
