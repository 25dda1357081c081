// A small JSON reader for the window description: the whole of JSON, texts
// as UTF-8, objects keeping their keys in the document's order.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace porumeka {

class TJsonValue {
public:
    enum class Kind { Undefined, Null, Bool, Number, String, Array, Object };
    using Members = std::vector<std::pair<std::string, TJsonValue>>;

    Kind kind = Kind::Undefined; // Undefined: a member that isn't there
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<TJsonValue> items;
    Members members;

    bool IsUndefined() const { return kind == Kind::Undefined; }
    bool IsObject() const { return kind == Kind::Object; }
    bool IsArray() const { return kind == Kind::Array; }
    bool IsString() const { return kind == Kind::String; }
    bool IsNumber() const { return kind == Kind::Number; }
    bool IsBool() const { return kind == Kind::Bool; }

    bool Contains(const std::string& key) const;
    // The member `key`, or an undefined value.
    const TJsonValue& Value(const std::string& key) const;
};

// Parses a whole document. Throws std::runtime_error naming what is wrong
// and where (the byte offset).
TJsonValue ParseJson(const std::string& document);

} // namespace porumeka
