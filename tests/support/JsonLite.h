// A small JSON reader for the tests' external suites (html5lib-tests, css-parsing-tests, ...).
// Objects keep their members in file order. Strings are UTF-8; a \u escape of a lone surrogate
// becomes its three-byte generalised UTF-8 form (ED A0..BF xx), so a test can recognise and
// set aside input that well-formed UTF-8 cannot carry.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace wltest {

class JsonValue {
public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  // The special members and Size are defined in the unit, where the element type of Object is
  // complete: clang 14 instantiates the members of a vector (constexpr since C++20) of a pair
  // holding this class where an inline body or an implicit member names them.
  JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;
  ~JsonValue();

  Type Kind = Type::Null;
  bool Bool = false;
  double Number = 0;
  std::string String;
  std::vector<JsonValue> Array;
  std::vector<std::pair<std::string, JsonValue>> Object;

  bool IsNull() const { return Kind == Type::Null; }
  bool IsString() const { return Kind == Type::String; }
  bool IsArray() const { return Kind == Type::Array; }
  bool IsObject() const { return Kind == Type::Object; }
  // The member of an object, nullptr when absent or when this is no object.
  const JsonValue* Find(const std::string& key) const;
  // The member, or a null value when absent.
  const JsonValue& operator[](const std::string& key) const;
  size_t Size() const;
  const JsonValue& operator[](size_t index) const { return Array.at(index); }
};

// Parses one JSON text; throws std::runtime_error with the byte offset on malformed input.
JsonValue ParseJson(const std::string& text);

// Does the string hold a lone surrogate as ParseJson encodes it?
bool HasLoneSurrogate(const std::string& utf8);

}  // namespace wltest
