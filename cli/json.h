// A small JSON writer for mx12ctl's results: one object a line, members in
// the order they are added. Every string is escaped so that the result is
// valid JSON and safe on a terminal, whatever bytes it was given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mx12::cli {

// `bytes` as a JSON string, quotes included. Valid UTF-8 passes as it is;
// quotes and backslashes are escaped, control characters (C0, DEL, C1) are
// written as \u00XX, and every byte that is not part of a valid UTF-8
// sequence becomes U+FFFD.
std::string JsonString(std::string_view bytes);

// `count` words as a JSON array of numbers.
std::string JsonWords(const std::uint16_t* words, int count);

class JsonObject {
  public:
    JsonObject& String(const char* key, std::string_view value);
    JsonObject& Number(const char* key, long long value);
    // A number with `decimals` digits after the point (seconds: 3).
    JsonObject& Fixed(const char* key, double value, int decimals);
    JsonObject& Bool(const char* key, bool value);
    // A value already written as JSON (an array, an object).
    JsonObject& Raw(const char* key, std::string_view json);
    // The object, closed; with `lineEnd` a line feed after it.
    std::string Text(bool lineEnd = true) const;

  private:
    void Key(const char* key);
    std::string members_;
};

} // namespace mx12::cli
