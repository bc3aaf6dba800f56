// JSON values (nlohmann ordered_json: insertion order kept) and the writer styles of the system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace zerafin {

using json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused by parse_json.
inline constexpr size_t kMaxJsonDepth = 256;

// Parses UTF-8 JSON; nullopt on any error (invalid UTF-8 and a leading byte-order mark
// included, as Python's json.loads refuses them, and nesting beyond kMaxJsonDepth). Integers
// stay integers and floats stay floats ("2.0" is a float).
std::optional<json> parse_json(std::string_view text);

// Route replies: keys sorted by code point at every level, "," and ":", non-ASCII as
// lowercase \uXXXX (surrogate pairs beyond the BMP), then one "\n".
std::string dump_reply(const json& v);
// Stream events: ", " and ": ", non-ASCII raw, key order as inserted, no newline.
std::string dump_event(const json& v);
// Inference-server and cloud request bodies, lesson upload: ", " and ": ", every non-ASCII
// character and U+007F as lowercase \uXXXX, key order as inserted, no newline.
std::string dump_request(const json& v);
// Indented files: indent 2, ": ", non-ASCII raw, insertion order, no final newline.
std::string dump_indented(const json& v);

// Python repr of a float: shortest round-trip digits, always a fraction or an exponent
// ("0.0", "1.12", "1e-05", "1e+16", "inf", "nan").
std::string py_float_repr(double d);

// Python truthiness of a JSON value.
bool truthy(const json& v);

// Convenience: JSON string value from u32 text, and back ("" when not a string).
inline json jstr(u32v s) { return json(to_utf8(s)); }
u32 json_u32(const json& v);

}  // namespace zerafin
