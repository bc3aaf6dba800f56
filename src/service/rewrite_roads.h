// The two rewrite roads shared by the synchronous and the streamed rewrite routes.
#pragma once

#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "pipeline/pipeline.h"

namespace zerafin::service {

// The whole-article road: one generation, order and completeness repairs, quality rounds,
// the model-free variation of a too-similar result, the cloud review (unless skip_review;
// its key and endpoint are read from `body` only then, and a non-text value throws
// RequestError), the near-verbatim repair, the number guard and the final chain.
u32 rewrite_whole_article(const u32& content, int level, bool skip_review, const json& body);

// The paragraph road of the synchronous route. Fills `segs` with the segments as they stand
// after the reviews and copy repairs and returns the finished article.
u32 rewrite_paragraph_road(const u32& content, bool strict, int level, bool skip_review, const json& body,
                           std::vector<pipeline::Segment>& segs);

// The `new` texts of the segments joined with "\n\n".
u32 join_segments(const std::vector<pipeline::Segment>& segs);

}  // namespace zerafin::service
