// JSON parsing and the writer styles of the system (Python json.dumps look-alikes).
#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zerafin {

namespace {

// True when arrays and objects nest deeper than kMaxJsonDepth anywhere in `text` (brackets
// inside strings do not count). Copying, writing and freeing a parsed value recurse once per
// level, so such a text is refused before it is parsed.
bool nests_too_deep(std::string_view text) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The count rises before the comparison, so 256 open brackets pass and the 257th ends the
      // scan.
      if (++depth > kMaxJsonDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The depth is unsigned; the check for a positive value keeps a stray closing bracket from
      // wrapping it round to a huge number. Whether the brackets pair up is left to the parser.
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<json> parse_json(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  // Python's json.loads refuses a byte-order mark (the parser below would skip it).
  if (text.substr(0, 3) == "\xef\xbb\xbf") return std::nullopt;
  if (nests_too_deep(text)) return std::nullopt;
  // The last two arguments mean no callback and no exceptions: a syntax error comes back as a
  // discarded value, which the next line turns into nullopt.
  json v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

u32 json_u32(const json& v) {
  if (!v.is_string()) return u32();
  return from_utf8(v.get_ref<const std::string&>());
}

// Takes the shortest digits from std::to_chars in scientific form, then places the point itself
// according to the exponent, because Python's limits for switching to an exponent have to be kept
// exactly.
std::string py_float_repr(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // -0.0 compares equal to 0.0, so only the sign bit tells them apart.
  if (d == 0.0) return std::signbit(d) ? "-0.0" : "0.0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  // to_chars writes no terminating zero; the end of the text is r.ptr.
  std::string sci(buf, r.ptr);
  // sci: [-]d[.ddd]e(+|-)XX
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out = neg ? "-" : "";
  // Exponents -4 to 15 are written out in full: 0.0001 stays "0.0001" and 1e15 becomes
  // "1000000000000000.0", while 0.00001 gives "1e-05" and 1e16 gives "1e+16".
  if (exp < -4 || exp >= 16) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    out += eb;
    return out;
  }
  // 0.00012 has digits "12" and exponent -4: "0.", three zeros, then "12".
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  // 1500 has digits "15" and exponent 3, so it is padded to four digits and gets ".0"; 12.5 has
  // digits "125" and exponent 1, so the point goes after the second digit.
  size_t intlen = static_cast<size_t>(exp) + 1;
  if (digits.size() <= intlen) {
    out += digits;
    out.append(intlen - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, intlen);
    out += '.';
    out += digits.substr(intlen);
  }
  return out;
}

namespace {

struct Style {
  bool sort_keys;
  bool ensure_ascii;
  const char* item_sep;  // without indent
  const char* key_sep;
  int indent;  // < 0: one line
};

// The width is a minimum, so callers must pass at most 0xFFFF; write_string splits larger code
// points first.
void hex4(std::string& out, unsigned v) {
  char b[16];
  std::snprintf(b, sizeof b, "\\u%04x", v);
  out += b;
}

// Works on decoded code points rather than bytes, since one escape stands for a whole character.
// Each short escape continues the loop and so skips the general rules below the switch.
void write_string(std::string& out, const std::string& s, bool ensure_ascii) {
  out += '"';
  u32 cps = from_utf8(s);
  for (char32_t c : cps) {
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (c < 0x20) {
      hex4(out, c);
    } else if (ensure_ascii && c >= 0x7F) {
      if (c >= 0x10000) {
        unsigned v = c - 0x10000;
        hex4(out, 0xD800 + (v >> 10));
        hex4(out, 0xDC00 + (v & 0x3FF));
      } else {
        hex4(out, c);
      }
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char32_t one[1] = {c};
      out += to_utf8(u32v(one, 1));
    }
  }
  out += '"';
}

// NaN and the infinities are caught here because json.dumps spells them differently from repr,
// which py_float_repr follows.
void write_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
  } else if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
  } else {
    out += py_float_repr(d);
  }
}

// Call only with st.indent >= 0; a negative product would turn into an enormous count.
void newline_indent(std::string& out, const Style& st, int level) {
  out += '\n';
  out.append(static_cast<size_t>(st.indent * level), ' ');
}

void write_value(std::string& out, const json& v, const Style& st, int level) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
    case json::value_t::binary: out += "null"; return;
    case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case json::value_t::number_integer: out += std::to_string(v.get<long long>()); return;
    // Unsigned values have their own case so that numbers above the signed 64-bit maximum keep
    // their digits.
    case json::value_t::number_unsigned: out += std::to_string(v.get<unsigned long long>()); return;
    case json::value_t::number_float: write_float(out, v.get<double>()); return;
    case json::value_t::string: write_string(out, v.get_ref<const std::string&>(), st.ensure_ascii); return;
    case json::value_t::array: {
      // Returning early keeps an empty array as "[]" in the indented style too, with no line break
      // between the brackets.
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += st.indent >= 0 ? "," : st.item_sep;
        first = false;
        if (st.indent >= 0) newline_indent(out, st, level + 1);
        write_value(out, e, st, level + 1);
      }
      if (st.indent >= 0) newline_indent(out, st, level);
      out += ']';
      return;
    }
    case json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      // Sorting pointers leaves v untouched and copies no keys or values; they stay valid because
      // v is not changed during the write.
      std::vector<std::pair<const std::string*, const json*>> items;
      items.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
      if (st.sort_keys)
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      out += '{';
      bool first = true;
      for (const auto& [k, val] : items) {
        if (!first) out += st.indent >= 0 ? "," : st.item_sep;
        first = false;
        if (st.indent >= 0) newline_indent(out, st, level + 1);
        write_string(out, *k, st.ensure_ascii);
        out += st.key_sep;
        write_value(out, *val, st, level + 1);
      }
      if (st.indent >= 0) newline_indent(out, st, level);
      out += '}';
      return;
    }
  }
  out += "null";
}

}  // namespace

// UTF-8 byte order equals code-point order, so sorting the UTF-8 keys sorts by code point.
std::string dump_reply(const json& v) {
  std::string out;
  write_value(out, v, Style{true, true, ",", ":", -1}, 0);
  out += '\n';
  return out;
}

std::string dump_event(const json& v) {
  std::string out;
  write_value(out, v, Style{false, false, ", ", ": ", -1}, 0);
  return out;
}

std::string dump_request(const json& v) {
  std::string out;
  write_value(out, v, Style{false, true, ", ", ": ", -1}, 0);
  return out;
}

std::string dump_indented(const json& v) {
  std::string out;
  // With an indent set, write_value puts a bare comma and a line break between items and does not
  // read item_sep.
  write_value(out, v, Style{false, false, ",", ": ", 2}, 0);
  return out;
}

bool truthy(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
    case json::value_t::discarded: return false;
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_integer: return v.get<long long>() != 0;
    case json::value_t::number_unsigned: return v.get<unsigned long long>() != 0;
    case json::value_t::number_float: return v.get<double>() != 0.0;
    case json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
    case json::value_t::binary: return !v.empty();
  }
  return false;
}

}  // namespace zerafin
