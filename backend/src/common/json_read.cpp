/*
 * Turns JSON text into vx::json values and reads typed values out of them. Both entry points feed
 * one SAX builder: parse_strict throws at the first repeated key or too deep container, while
 * read_message carries on and hands back what it met. The readers after them check the type before
 * they convert and throw Error on a mismatch, with describe wording what was found. Fields and
 * Object only look members up and leave their types to those readers.
 */
#include "common/json_read.hpp"

#include <fmt/format.h>

#include "common/utf8.hpp"

#include <limits>
#include <vector>

namespace json_read {

namespace {

// The byte length of the first kQuotedCharacters characters of a text.
std::size_t quoted_bytes(std::string_view text) {
  // The limit counts characters but the result counts bytes: a two-byte "é" uses up one character.
  // The cut therefore never falls inside a character, and a short text gives its full size.
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size() && characters < kQuotedCharacters; ++characters)
    utf8::decode(text, at);
  return at;
}

// Builds the value like the library's own parser, but refuses a key met twice in one object and a container
// deeper than kMaxDepth. A tolerant builder goes on instead: it keeps the later value of a key given twice and
// leaves out what nests too deep, noting both.
class StrictBuilder : public nlohmann::json_sax<vx::json> {
 public:
  explicit StrictBuilder(bool tolerant = false) : tolerant_(tolerant) {}
  vx::json root;
  std::string failure;
  bool too_deep = false;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t& v) override { return put(vx::json::binary(v)); }
  // The keys leading to the first repeated key, that key last. Array levels add nothing:
  // `{"a":[{"b":1,"b":2}]}` gives a, b.
  std::vector<std::string> duplicate_path;

  bool start_object(std::size_t) override { return open(vx::json::object()); }
  bool key(string_t& k) override {
    // Inside a left-out container the top of the stack is still an outer one, so its keys must not
    // be checked against that or replace pending_key_.
    if (skipped_ > 0) return true;
    vx::json& object = *stack_.back();
    if (object.contains(k) && duplicate_path.empty()) {
      failure = "duplicate field `" + quoted_part(k) + "`";
      // Level 0 is the root, which sits under no key; keys_ runs parallel to stack_.
      for (std::size_t level = 1; level < stack_.size(); ++level)
        if (!keys_[level].empty()) duplicate_path.push_back(keys_[level]);
      duplicate_path.push_back(k);
      if (!tolerant_) return false;
    }
    pending_key_ = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(vx::json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    failure = e.what();
    return false;
  }

 private:
  // Stores a scalar or a newly opened container where the parse stands, and leaves last_ pointing
  // at the stored value, which open then pushes.
  bool put(vx::json v) {
    if (skipped_ > 0) return true;
    if (stack_.empty()) {
      root = std::move(v);
      last_ = &root;
    } else if (stack_.back()->is_array()) {
      stack_.back()->push_back(std::move(v));
      last_ = &stack_.back()->back();
    } else {
      // Assigning through the key replaces an earlier value, which is how the later of two
      // duplicates wins in a tolerant build.
      last_ = &((*stack_.back())[pending_key_] = std::move(v));
    }
    return true;
  }
  bool open(vx::json container) {
    // With kMaxDepth containers open the next one is refused. Once one is skipped, those inside it
    // are counted too, so that each end event finds its match in close. A skipped array element
    // leaves no gap: the elements after it move up.
    if (skipped_ > 0 || stack_.size() >= kMaxDepth) {
      too_deep = true;
      if (!tolerant_) {
        failure = fmt::format("nested more than {} levels deep", kMaxDepth);
        return false;
      }
      ++skipped_;
      return true;
    }
    // The key this container sits under in its parent object ("" at the top and inside an array).
    keys_.push_back(!stack_.empty() && stack_.back()->is_object() ? pending_key_ : std::string());
    if (!put(std::move(container))) return false;
    stack_.push_back(last_);
    return true;
  }
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  const bool tolerant_;
  std::size_t skipped_ = 0;  // containers open below the depth limit, left out
  // The open containers, outermost first, as pointers into root. A parent gains no element while
  // its child is open, so a growing array cannot move a container that is still on the stack.
  std::vector<vx::json*> stack_;
  std::vector<std::string> keys_;
  vx::json* last_ = nullptr;
  std::string pending_key_;
};

}  // namespace

vx::json parse_strict(std::string_view text) {
  StrictBuilder builder;
  // Text left over after the first complete value is a parse error as well.
  bool ok = vx::json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok) {
    Error error(builder.failure.empty() ? "the text is not JSON" : builder.failure);
    error.duplicate_path = std::move(builder.duplicate_path);
    throw error;
  }
  return std::move(builder.root);
}

Message read_message(std::string_view text) {
  StrictBuilder builder(true);
  Message message;
  message.is_json = vx::json::sax_parse(text.begin(), text.end(), &builder);
  // After a syntax error the half-built root is dropped and the other members keep their defaults.
  if (!message.is_json) return message;
  message.value = std::move(builder.root);
  message.too_deep = builder.too_deep;
  message.duplicate_path = std::move(builder.duplicate_path);
  // In a tolerant build that parsed to the end, only a repeated key can have set failure.
  if (!message.duplicate_path.empty()) message.duplicate_text = std::move(builder.failure);
  return message;
}

std::string quoted_part(std::string_view text) {
  const std::size_t kept = quoted_bytes(text);
  std::string out;
  // A control character (a NUL above all) would end or break the sentence it is quoted in: it shows as U+FFFD.
  for (std::size_t at = 0; at < kept;) {
    const std::size_t start = at;
    const char32_t c = utf8::decode(text, at);
    if (c < 0x20 || c == 0x7F) out += "\uFFFD";
    else out.append(text.substr(start, at - start));
  }
  // The ellipsis appears only when characters were left out.
  return kept == text.size() ? out : out + "…";
}



std::string describe(const vx::json& v) {
  switch (v.type()) {
    case vx::json::value_t::null: return "null";
    case vx::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case vx::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case vx::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    // dump keeps the decimal point of a whole number, so 1.0 is not shown like an integer.
    case vx::json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case vx::json::value_t::string: {
      const std::string& whole = v.get_ref<const std::string&>();
      const std::size_t kept = quoted_bytes(whole);
      if (kept == whole.size()) return fmt::format("string {}", v.dump());
      // dump throws on a broken UTF-8 sequence, so the cut has to lie on a character boundary.
      return fmt::format("string {}…", vx::json(whole.substr(0, kept)).dump());
    }
    case vx::json::value_t::array: return "sequence";
    case vx::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const vx::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const vx::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

// Returns the place in `words`, so callers depend on the order of their list. A word may come as a
// string or as an object with that single key and a null value: with the words on, off, both
// `"off"` and `{"off":null}` give 1.
std::size_t word(const vx::json& value, std::initializer_list<std::string_view> words) {
  const bool keyed = value.is_object() && value.size() == 1 && value.begin().value().is_null();
  const std::optional<std::string> given = keyed              ? std::optional(value.begin().key())
                                           : value.is_string() ? std::optional(value.get<std::string>())
                                                               : std::nullopt;
  if (given) {
    std::size_t place = 0;
    for (std::string_view w : words) {
      if (*given == w) return place;
      ++place;
    }
  }
  std::string expected;
  for (std::string_view w : words) expected += (expected.empty() ? "`" : ", `") + std::string(w) + "`";
  const std::string found = given ? "unknown variant `" + quoted_part(*given) + "`" : invalid_type(value, "a word");
  throw Error(found + ", expected one of " + expected);
}

std::string text(const vx::json& value) {
  if (!value.is_string()) throw Error(invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::int64_t integer(const vx::json& value) {
  // The library keeps parsed non-negative integers as unsigned, and is_number_integer is true for
  // them too, so this case must come first. 9223372036854775808 is one past the largest i64 and is
  // refused instead of wrapping to a negative number.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      throw Error(invalid_value(value, "i64"));
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (!value.is_number_integer()) throw Error(invalid_type(value, "i64"));
  return value.get<std::int64_t>();
}

bool boolean(const vx::json& value) {
  if (!value.is_boolean()) throw Error(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Integers are accepted too; beyond 2^53 they may be rounded.
double real(const vx::json& value) {
  if (!value.is_number()) throw Error(invalid_type(value, "f64"));
  return value.get<double>();
}

// Only null reads as absent; a value of another wrong type still throws, as in the two readers
// below.
std::optional<std::string> opt_text(const vx::json& value) {
  if (value.is_null()) return std::nullopt;
  return text(value);
}

std::optional<std::int64_t> opt_integer(const vx::json& value) {
  if (value.is_null()) return std::nullopt;
  return integer(value);
}

std::optional<bool> opt_boolean(const vx::json& value) {
  if (value.is_null()) return std::nullopt;
  return boolean(value);
}

// A record may be an object or an array holding its fields by position. An array may be shorter
// than `count` but not longer: `[1,2]` for three fields passes here, and position 2 is then not
// found. Unknown keys of an object are not refused.
Fields::Fields(const vx::json& value, std::string_view record_name, std::size_t count) : value_(value) {
  if (!value.is_object() && !value.is_array()) throw Error(invalid_type(value, fmt::format("struct {}", record_name)));
  if (value.is_array() && value.size() > count)
    throw Error(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
}

// nullptr means absent; a field given as null is found and returned as a null value. The pointer
// leads into value_.
const vx::json* Fields::find(std::size_t position, const char* key) const {
  if (value_.is_array()) return position < value_.size() ? &value_[position] : nullptr;
  auto found = value_.find(key);
  return found == value_.end() ? nullptr : &*found;
}

// A null field passes as present, so the reader applied to it decides whether null will do.
const vx::json& Fields::require(std::size_t position, const char* key) const {
  if (const vx::json* found = find(position, key)) return *found;
  throw Error(fmt::format("missing field `{}`", key));
}

// Unlike Fields, this takes no array form, so members are found by key alone.
Object::Object(const vx::json& value, std::string_view expected) : value_(value) {
  if (!value.is_object()) throw Error(invalid_type(value, expected));
}

const vx::json* Object::find(const char* key) const {
  const auto found = value_.find(key);
  return found == value_.end() ? nullptr : &*found;
}

const vx::json& Object::require(const char* key) const {
  if (const vx::json* found = find(key)) return *found;
  throw Error(fmt::format("missing field `{}`", key));
}

}  // namespace json_read
