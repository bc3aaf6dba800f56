// Reading members of the review's JSON files.
#pragma once

#include "common/json.h"

namespace zerafin::review {

// The text of member `key`; "" when `obj` is no object or the member is absent or no text.
inline u32 text_member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? u32() : json_u32(*it);
}

}  // namespace zerafin::review
