// Applying a chain of the chain table.
#include "service/chains.h"

#include "pipeline/pipeline.h"

namespace zerafin::service {

guard::GuardResult run_chain(const Chain& chain, u32 text, const ChainInput& in, const guard::Reask& reask) {
  // Skipping the steps does not skip the guard: a guarded chain is judged either way.
  if (!(chain.keeps_passed_through && text == in.source && pipeline::passes_through(in.source))) {
    for (const Step& step : chain.steps) text = step.apply(std::move(text), in);
  }
  if (!chain.guarded) return guard::GuardResult{std::move(text), {}, {}};
  guard::GuardResult g = guard::guard_facts(in.source, text, reask);
  guard::log_guard(g);
  return g;
}

u32 apply_chain(const Chain& chain, u32 text, const ChainInput& in) {
  // Verdicts are dropped here, so a road that reports status has to call run_chain itself.
  return run_chain(chain, std::move(text), in).text;
}

u32 each_paragraph(const Chain& sub, u32 text, const ChainInput& in) {
  std::vector<u32> paras = pipeline::split_paragraphs(text);
  // Pairing is by position only, so 4 paragraphs against 3 in the source would match wrong pairs;
  // the text is left alone instead.
  if (!in.paragraphs || paras.size() != in.paragraphs->size()) return text;
  for (size_t i = 0; i < paras.size(); ++i) {
    ChainInput one = in;
    // The source is a view into the caller's list, which has to outlive the call.
    one.source = (*in.paragraphs)[i];
    paras[i] = apply_chain(sub, std::move(paras[i]), one);
  }
  return join(paras, U"\n\n");
}

}  // namespace zerafin::service
