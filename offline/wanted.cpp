#include "offline/wanted.hpp"

#include <nlohmann/json.hpp>

#include <unordered_set>
#include <vector>

namespace fq::offline {
namespace {

using json = nlohmann::json;

// What the next value of the body is, by where it stands.
enum class Slot { root, files, complete, ref, id, sha256, mime, size, ignored, refused };

// Reads the list straight into FileRefs: no document is built, so memory follows what the list
// holds, and nesting is refused past a few levels before anything is kept for it.
class ListReader final : public nlohmann::json_sax<json> {
 public:
  Wanted wanted;
  bool saw_files = false;

  bool null() override { return scalar(); }
  bool boolean(bool value) override {
    const Slot slot = take_slot();
    if (slot == Slot::complete) {
      wanted.complete = value;
      return true;
    }
    return slot == Slot::ignored;
  }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t value) override {
    const Slot slot = take_slot();
    if (slot == Slot::size) {
      wanted.files.back().size = value;
      return true;
    }
    return slot == Slot::ignored;
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& value) override {
    FileRef* ref = wanted.files.empty() ? nullptr : &wanted.files.back();
    switch (take_slot()) {
      case Slot::id:
        ref->id = std::move(value);
        return true;
      case Slot::sha256:
        ref->sha256 = std::move(value);
        return true;
      case Slot::mime:
        ref->mime = std::move(value);
        return true;
      case Slot::ignored:
        return true;
      default:
        return false;
    }
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& name) override {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(name).second) return false;  // a member given twice
    switch (frame.slot) {
      case Slot::root:
        next_ = name == "files" ? Slot::files : name == "complete" ? Slot::complete : Slot::ignored;
        break;
      case Slot::ref:
        next_ = name == "id"       ? Slot::id
                : name == "sha256" ? Slot::sha256
                : name == "mime"   ? Slot::mime
                : name == "size"   ? Slot::size
                                   : Slot::ignored;
        break;
      default:
        next_ = Slot::ignored;
    }
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    Slot slot;  // what this container is
    bool object;
    std::size_t count = 0;                 // values seen, for arrays
    std::unordered_set<std::string> keys;  // members seen, for objects
  };

  // The slot of the value about to be read, advancing the position in an array.
  Slot take_slot() {
    if (frames_.empty()) return Slot::root;
    Frame& frame = frames_.back();
    if (frame.object) return std::exchange(next_, Slot::refused);
    const std::size_t index = frame.count++;
    switch (frame.slot) {
      case Slot::root:  // [files] or [files, complete]
        return index == 0 ? Slot::files : index == 1 ? Slot::complete : Slot::refused;
      case Slot::files:
        return Slot::ref;
      case Slot::ref:  // [id, sha256, mime] or [id, sha256, mime, size]
        return index == 0   ? Slot::id
               : index == 1 ? Slot::sha256
               : index == 2 ? Slot::mime
               : index == 3 ? Slot::size
                            : Slot::refused;
      default:
        return Slot::ignored;
    }
  }

  bool scalar() { return take_slot() == Slot::ignored; }

  bool open(bool object) {
    if (frames_.size() >= kMaxListDepth) return false;
    const Slot slot = take_slot();
    switch (slot) {
      case Slot::root:
      case Slot::ignored:
        break;
      case Slot::files:
        if (object) return false;
        saw_files = true;
        break;
      case Slot::ref:
        wanted.files.emplace_back();
        break;
      default:
        return false;
    }
    frames_.push_back(Frame{slot, object});
    return true;
  }

  bool close() {
    const Frame& frame = frames_.back();
    bool whole = true;
    if (frame.slot == Slot::ref) {
      // Required: "id", "sha256" and "mime", as the three first items of the array form.
      whole = frame.object ? frame.keys.contains("id") && frame.keys.contains("sha256") &&
                                 frame.keys.contains("mime")
                           : frame.count >= 3;
    } else if (frame.slot == Slot::root && !frame.object) {
      whole = frame.count >= 1;
    }
    frames_.pop_back();
    return whole;
  }

  std::vector<Frame> frames_;
  Slot next_ = Slot::refused;  // after a key: the slot of its value
};

}  // namespace

std::optional<Wanted> parse_wanted(std::string_view body) {
  if (body.size() > kMaxListBytes) return std::nullopt;
  ListReader reader;
  try {
    if (!json::sax_parse(body, &reader, json::input_format_t::json, /*strict=*/true))
      return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!reader.saw_files) return std::nullopt;
  return std::move(reader.wanted);
}

}  // namespace fq::offline
