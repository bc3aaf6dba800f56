// Reading the export name table of a PE/COFF image (PE32 and PE32+) from its bytes, without
// loading it.
#pragma once

#include <cstddef>
#include <string_view>

namespace zerafin::platform {

enum class PeScan {
  Found,     // the name is in the export name table
  NotFound,  // not there, or the file is not a usable image: look at the next file
  Abort,     // a fixed field lies past the end of the bytes: stop looking at further files
};

// Looks for an export named exactly `name` among the first `max_names` entries of the
// export name table, in table order.
PeScan pe_find_export(std::string_view bytes, std::string_view name, size_t max_names = 400000);

}  // namespace zerafin::platform
