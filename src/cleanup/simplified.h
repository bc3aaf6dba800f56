// Conversion to mainland Simplified Chinese.
#pragma once

#include "common/text.h"

namespace zerafin::cleanup {

// Converts `text` with the Taiwan-to-mainland phrase table (軟體 -> 软件). The converter is
// built on first use and shared by every thread. When the table cannot be loaded, one log
// line says so and texts pass through unchanged.
u32 to_simplified(u32v text);

}  // namespace zerafin::cleanup
