// Typo correction: the fixed dictionary of the model's known misspellings.
#include "cleanup/cleanup.h"
#include "cleanup/cleanup_tables.h"

namespace zerafin::cleanup {

u32 post_correct_text(u32v orig_text, u32v gen_text) {
  u32 t(gen_text);
  apply_guarded_pairs(t, CORRECT_MAP, orig_text);
  return strip(t);
}

}  // namespace zerafin::cleanup
