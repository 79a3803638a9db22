/*
 * Builds the JSON text of mx12ctl's results from raw bytes and numbers. JsonString walks its input
 * one UTF-8 sequence at a time through Utf8Sequence, escaping or replacing as it goes. JsonObject
 * keeps its members as finished text in members_: each setter writes its key through Key and then
 * its value, and Text wraps the lot in braces. Keys and string values pass through JsonString,
 * while a Raw value is appended as given.
 */
#include "cli/json.h"

#include <cstdio>

namespace mx12::cli {

namespace {

// The length of the valid UTF-8 sequence at the start of `s` and its code
// point, or 0 when it does not start with one (a stray continuation byte,
// a sequence cut short, an overlong form, a surrogate, above U+10FFFF).
std::size_t Utf8Sequence(std::string_view s, char32_t& code) {
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads s[0] unchecked, so `s` must not be empty; JsonString calls it only while bytes remain.
    const unsigned char first = byte(0);
    std::size_t length = 0;
    char32_t least = 0;
    if (first < 0x80) {
        code = first;
        return 1;
    }
    // The lead byte's high bits give the length; for C3 A9, length 2 and code 3, then (3 << 6) |
    // 0x29 = 0xE9.
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        code = first & 0x1F;
        least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        code = first & 0x0F;
        least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        code = first & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    // Overlong forms fail here: C0 80 decodes to 0, below least 0x80.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

} // namespace

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t n = Utf8Sequence(bytes, code);
        // Dropping one bad byte lets the next byte start a fresh sequence.
        if (n == 0) {
            out += "\\ufffd";
            bytes.remove_prefix(1);
            continue;
        }
        if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
            out += escaped;
        } else {
            // Valid sequences keep their original bytes.
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    out += '"';
    return out;
}

std::string JsonWords(const std::uint16_t* words, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += std::to_string(words[i]);
    }
    out += ']';
    return out;
}

void JsonObject::Key(const char* key) {
    // A separator goes only before the second and later members.
    if (!members_.empty()) {
        members_ += ", ";
    }
    members_ += JsonString(key);
    members_ += ": ";
}

JsonObject& JsonObject::String(const char* key, std::string_view value) {
    Key(key);
    members_ += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Number(const char* key, long long value) {
    Key(key);
    members_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Fixed(const char* key, double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    Key(key);
    members_ += text;
    return *this;
}

JsonObject& JsonObject::Bool(const char* key, bool value) {
    Key(key);
    members_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Raw(const char* key, std::string_view json) {
    Key(key);
    members_.append(json);
    return *this;
}

std::string JsonObject::Text(bool lineEnd) const {
    return "{" + members_ + (lineEnd ? "}\n" : "}");
}

} // namespace mx12::cli
