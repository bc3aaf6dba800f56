// Texts of the pipeline's prompts used only inside the pipeline (the public ones are
// declared in pipeline.h). Defined in pipeline_tables.cpp.
#pragma once

#include "common/text.h"

namespace zerafin::pipeline {

extern const u32v PROMPT_NUM_LOCK_HEAD;
extern const u32v PROMPT_NUM_LOCK_TAIL;
extern const u32v CONTEXT_HEAD;
extern const u32v CONTEXT_TAIL;
extern const u32v NUM_BLOCK_HEAD;
extern const u32v FULL_NUM_BLOCK_TAIL;
extern const u32v PARA_COUNT_HEAD;
extern const u32v PARA_COUNT_MID;
extern const u32v PARA_COUNT_TAIL;
extern const u32v SINGLE_NUM_BLOCK_TAIL;

}  // namespace zerafin::pipeline
