// Conversion to mainland Simplified Chinese.
#pragma once

#include "common/text.h"

namespace zerafin::cleanup {

// Converts traditional characters and phrases in `text` to Simplified (這說發 -> 这说发);
// Simplified text, its vocabulary included, passes unchanged. The converter is
// built on first use and shared by every thread. When the table cannot be loaded, one log
// line says so and texts pass through unchanged.
u32 to_simplified(u32v text);

}  // namespace zerafin::cleanup
