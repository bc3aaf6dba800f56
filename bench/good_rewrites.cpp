// What the service does to a good rewrite: the corpus of source paragraphs with the rewrites a
// careful writer made of them (tests/fixtures/good_rewrites), served by the fake inference
// server on every prompt (its "good_rewrites" behaviour), each article through POST
// /api/rewrite and POST /api/rewrite/stream, in whole-article and in paragraph mode, with the
// review skipped; then the synchronous route of both modes once more with a fake cloud review
// that answers every draft unchanged. A good rewrite should come back as the model wrote it.
//
// Per road it prints: paragraphs; paragraphs the fact guard replaced (the reply's status, or
// else its "[guard]" log lines, marked "*": the streamed paragraph road guards a paragraph when
// it is shown and again when it is finished, so there one may count twice), repaired and
// re-asked (from the status only, "-" without it);
// characters that differ from the expected text per 1,000 characters of it; the same against
// the expected text put through the whole final chain (what the rest of that chain accounts
// for); names and Latin tokens kept; completions per article; prompts the fake could not map.
// Then the guard's reasons per road and the paragraphs that differ most, with the difference
// marked [-expected-|+output+].
//
// The expected text of a paragraph is its good rewrite after the steps the road means to take
// on it: the output number form (mix_cn_numbers) where the road applies it (the streamed
// paragraph road, and the synchronous one when it reviews), the leader-word fix and the
// punctuation normalisation of the final chain. In paragraph mode a heading, summary line or
// short single sentence is passed through, so its source is expected. Differences count the
// characters of the output and of the expected text outside the matching blocks of the
// similarity matcher (junk rule off), so a lost sentence counts as well as an added one.
//
//   build/bench/bench_good_rewrites [worst=8]
//
// Needs the ports 5001 to 5003 free (run it in a network namespace of its own). Starts
// build/tests/fake_llama, build/tests/fake_cloud and a copy of build/zerafin in a temporary
// program directory, and stops them at the end.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "cleanup/cleanup.h"
#include "common/files.h"
#include "common/json.h"
#include "common/similarity.h"
#include "common/text.h"
#include "pipeline/pipeline.h"
#include "bench_util.h"

#include "../tests/fakes/good_model.h"
#include "../tests/support/rewrite_corpus.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zerafin::json;
using zerafin::u32;
using zerafin::u32v;

namespace {

constexpr int kCloudPort = 5003;

struct Road {
  const char* name;
  bool paragraph_mode, streamed, review;
  // The road puts its paragraphs in the output number form.
  bool mixes_numbers() const { return paragraph_mode && (streamed || review); }
};

// One paragraph as it came back.
struct Outcome {
  std::string article;
  size_t index = 0;
  u32 source, expected, output;
  std::string status;  // "model", "repaired", "local", "kept" with its reason, or the guard's reason
  size_t differ = 0, chain_differ = 0;
};

struct RoadStats {
  size_t paragraphs = 0, replaced = 0, repaired = 0, reasked = 0, expected_chars = 0, differ = 0, chain_differ = 0,
         names = 0, names_kept = 0, tokens = 0, tokens_kept = 0, completions = 0, unmapped = 0, failed = 0,
         with_status = 0, articles = 0, reviews = 0;
  std::map<std::string, int> reasons;
  std::vector<Outcome> outcomes;
  double seconds = 0;
};

// The paragraphs of a streamed reply: the final event's result when there is one, else per
// paragraph its last done or update event; the status event's value into *status.
std::optional<std::string> streamed_result(const std::string& body, json* status) {
  std::map<long, std::string> last;
  std::optional<std::string> final_result;
  bool done_marker = false;
  for (const u32& raw : zerafin::split(zerafin::from_utf8(body), U"\n\n")) {
    const std::string ev = zerafin::to_utf8(raw);
    if (ev == "data: [DONE]") done_marker = true;
    if (ev.rfind("data: {", 0) != 0) continue;
    const auto v = zerafin::parse_json(ev.substr(6));
    if (!v || !v->is_object()) continue;
    if (v->contains("status") && (*v)["status"].is_object()) *status = (*v)["status"];
    if (v->value("final", false) && (*v)["result"].is_string()) final_result = (*v)["result"].get<std::string>();
    if ((v->value("done", false) || v->value("update", false)) && (*v)["index"].is_number_integer() &&
        (*v)["new"].is_string())
      last[(*v)["index"].get<long>()] = (*v)["new"].get<std::string>();
  }
  if (!done_marker) return std::nullopt;
  if (final_result) return final_result;
  std::string out;
  for (const auto& [i, t] : last) out += (out.empty() ? "" : "\n\n") + t;
  return out;
}

std::string read(const fs::path& p) { return zerafin::read_file(p.string()).value_or(""); }

// One "[guard] 第N段换成本地改写: <reason>" line: the paragraph number (from 1) and the reason.
struct GuardLine {
  size_t number = 0;
  std::string reason;
};

// The guard's log lines of `log` after byte offset `from`.
std::vector<GuardLine> guard_lines(const std::string& log, size_t from) {
  std::vector<GuardLine> out;
  for (size_t at = log.find("[guard]", from); at != std::string::npos; at = log.find("[guard]", at + 1)) {
    const size_t eol = log.find('\n', at);
    const std::string line = log.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
    GuardLine g;
    const size_t n = line.find("第");
    if (n != std::string::npos) g.number = static_cast<size_t>(atol(line.c_str() + n + std::string("第").size()));
    g.reason = line.substr(line.rfind(' ') + 1);
    out.push_back(std::move(g));
  }
  return out;
}

void run_road(const Road& road, const std::vector<zerafin::testing::GoodArticle>& articles,
              const bench::BenchDirs& dirs, const std::string& service_log, RoadStats& st) {
  httplib::Client cli("127.0.0.1", 5001);
  cli.set_read_timeout(300, 0);
  const fs::path requests = dirs.engine / "fake_llama_requests.log", unmapped = dirs.engine / "fake_llama_unmapped.log";
  const size_t completions_before = bench::count_lines(read(requests), "\"/completion\"");
  const size_t unmapped_before = bench::count_lines(read(unmapped), "\n");
  const fs::path reviews = dirs.root / "cloud_requests.jsonl";
  const size_t reviews_before = bench::count_lines(read(reviews), "\n");
  const auto t0 = Clock::now();
  for (const auto& a : articles) {
    std::vector<std::string> sources;
    for (const auto& p : a.paragraphs) sources.push_back(p.source);
    std::string content;
    for (const auto& s : sources) content += (content.empty() ? "" : "\n\n") + s;
    json body = json::object();
    body["content"] = content;
    body["level"] = 3;
    body["skip_review"] = !road.review;
    const size_t log_from = read(service_log).size();
    json status;
    std::optional<std::string> result;
    auto r = cli.Post(road.streamed ? "/api/rewrite/stream" : "/api/rewrite", body.dump(), "application/json");
    if (r && road.streamed) {
      result = streamed_result(r->body, &status);
    } else if (r) {
      const auto v = zerafin::parse_json(r->body);
      if (v && v->is_object() && (*v)["success"] == true && (*v)["result"].is_string()) {
        result = (*v)["result"].get<std::string>();
        if (v->contains("status") && (*v)["status"].is_object()) status = (*v)["status"];
      }
    }
    ++st.articles;
    if (!result) {
      ++st.failed;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last log lines
    const std::vector<GuardLine> guard = guard_lines(read(service_log), log_from);
    const json* per_para = status.is_object() && status.contains("paragraphs") && status["paragraphs"].is_array()
                               ? &status["paragraphs"]
                               : nullptr;
    if (per_para) {
      ++st.with_status;
    } else {
      st.replaced += guard.size();
      for (const auto& g : guard) ++st.reasons[g.reason];
    }
    const std::vector<u32> out = zerafin::paragraph_list(zerafin::from_utf8(*result));
    for (size_t i = 0; i < a.paragraphs.size(); ++i) {
      const auto& p = a.paragraphs[i];
      Outcome o;
      o.article = a.name;
      o.index = i;
      o.source = zerafin::from_utf8(p.source);
      o.expected = fakes::expected_after_intended_steps(o.source, zerafin::from_utf8(p.good), road.paragraph_mode,
                                                        road.mixes_numbers());
      o.output = i < out.size() ? out[i] : u32();
      o.differ = fakes::differing_chars(o.expected, o.output);
      const bool passed = road.paragraph_mode && zerafin::pipeline::passes_through(o.source);
      const u32 chain_expected = passed ? o.expected : zerafin::cleanup::reduce_ai_post_process(o.expected, o.source);
      o.chain_differ = fakes::differing_chars(chain_expected, o.output);
      if (per_para && i < per_para->size()) {
        const json& ps = (*per_para)[i];
        const std::string source = ps.value("source", ""), reason = ps.value("reason", "");
        o.status = source + (reason.empty() ? "" : " (" + reason + ")");
        if (reason.rfind("重新生成", 0) == 0) ++st.reasked;
        if (source == "repaired") {
          ++st.repaired;
          ++st.reasons["repaired: " + reason];
        } else if ((source == "local" || source == "kept") && o.output != o.expected) {
          // A paragraph kept as its source where that is what was expected (a heading passed
          // through, or one the writer left as it was) replaced nothing.
          ++st.replaced;
          ++st.reasons[source + ": " + reason];
        }
      } else if (!per_para) {
        // The streamed paragraph road guards each paragraph on its own (as paragraph 1).
        for (const auto& g : guard)
          if (g.number == i + 1 || (road.streamed && road.paragraph_mode))
            o.status += (o.status.empty() ? "guard:" : "") + (" " + g.reason);
        if (road.streamed && road.paragraph_mode && !o.status.empty()) o.status += " (in the article)";
      }
      if (out.size() != a.paragraphs.size())
        o.status += " [" + std::to_string(out.size()) + " paragraphs for " + std::to_string(a.paragraphs.size()) + "]";
      ++st.paragraphs;
      st.expected_chars += o.expected.size();
      st.differ += o.differ;
      st.chain_differ += o.chain_differ;
      for (const auto& n : p.names) {
        ++st.names;
        if (zerafin::contains(o.output, zerafin::from_utf8(n))) ++st.names_kept;
      }
      const std::vector<u32> have = fakes::latin_tokens(o.output);
      for (const u32& t : fakes::latin_tokens(o.source)) {
        ++st.tokens;
        if (std::find(have.begin(), have.end(), t) != have.end()) ++st.tokens_kept;
      }
      st.outcomes.push_back(std::move(o));
    }
  }
  st.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  st.completions = bench::count_lines(read(requests), "\"/completion\"") - completions_before;
  st.unmapped = bench::count_lines(read(unmapped), "\n") - unmapped_before;
  st.reviews = bench::count_lines(read(reviews), "\n") - reviews_before;
}

std::string ratio(size_t a, size_t b) { return std::to_string(a) + "/" + std::to_string(b); }

int run(size_t worst, bench::Cleanup& cleanup) {
  const auto articles = zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR);
  if (articles.empty()) {
    std::fprintf(stderr, "no good-rewrite corpus found\n");
    return 1;
  }
  for (int port : {5001, 5002, kCloudPort})
    if (!bench::port_free(port)) {
      std::fprintf(stderr, "port %d is busy\n", port);
      return 1;
    }
  const auto dirs = bench::make_dirs(cleanup);
  if (!dirs) return 1;
  const fs::path corpus = zerafin::testing::rewrite_fixtures(ZERAFIN_SOURCE_DIR) / "good_rewrites";
  zerafin::write_file_atomic((dirs->engine / "fake_llama.json").string(),
                             json{{"good_rewrites", corpus.string()}}.dump());
  if (!bench::start_fake(*dirs, cleanup)) return 1;
  if (!bench::start_echo_cloud(*dirs, cleanup, kCloudPort)) return 1;
  setenv("ZERAFIN_CLAUDE_URL", "http://127.0.0.1:9/v1/chat/completions", 1);
  unsetenv("ZERAFIN_SERIAL");

  const std::vector<Road> roads = {
      {"sync whole-article", false, false, false},
      {"stream whole-article", false, true, false},
      {"sync whole-article +review", false, false, true},
      {"sync paragraph", true, false, false},
      {"stream paragraph", true, true, false},
      {"sync paragraph +review", true, false, true},
  };
  std::vector<RoadStats> stats(roads.size());
  for (const bool paragraph_mode : {false, true}) {
    if (paragraph_mode) {
      setenv("ZERAFIN_FULL_MODEL", "0", 1);
    } else {
      unsetenv("ZERAFIN_FULL_MODEL");
    }
    const std::string log_path = (dirs->root / (paragraph_mode ? "service_para.log" : "service_full.log")).string();
    const pid_t svc = bench::start_service(*dirs, cleanup, log_path);
    if (svc < 0) return 1;
    for (size_t k = 0; k < roads.size(); ++k)
      if (roads[k].paragraph_mode == paragraph_mode) run_road(roads[k], articles, *dirs, log_path, stats[k]);
    cleanup.stop(svc);
    for (int i = 0; i < 100 && !bench::port_free(5001); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  std::printf("%-27s %-6s %-8s %-8s %-8s %-13s %-13s %-11s %-11s %-11s %-8s %s\n", "road", "paras", "replaced",
              "repaired", "re-asked", "differ/1000", "(whole chain)", "names kept", "tokens kept", "completions",
              "unmapped", "seconds");
  for (size_t k = 0; k < roads.size(); ++k) {
    const RoadStats& s = stats[k];
    const bool status = s.with_status > 0;
    const double per =
        s.expected_chars ? 1000.0 * static_cast<double>(s.differ) / static_cast<double>(s.expected_chars) : 0;
    const double chain =
        s.expected_chars ? 1000.0 * static_cast<double>(s.chain_differ) / static_cast<double>(s.expected_chars) : 0;
    char d1[32], d2[32], comp[32];
    std::snprintf(d1, sizeof d1, "%.1f", per);
    std::snprintf(d2, sizeof d2, "%.1f", chain);
    std::snprintf(comp, sizeof comp, "%.1f/article",
                  s.articles ? static_cast<double>(s.completions) / static_cast<double>(s.articles) : 0.0);
    const std::string replaced = std::to_string(s.replaced) + (status ? "" : "*");
    std::printf("%-27s %-6zu %-8s %-8s %-8s %-13s %-13s %-11s %-11s %-11s %-8zu %.1f%s\n", roads[k].name, s.paragraphs,
                replaced.c_str(), status ? std::to_string(s.repaired).c_str() : "-",
                status ? std::to_string(s.reasked).c_str() : "-", d1, d2, ratio(s.names_kept, s.names).c_str(),
                ratio(s.tokens_kept, s.tokens).c_str(), comp, s.unmapped, s.seconds,
                s.failed ? ("  (" + std::to_string(s.failed) + " articles failed)").c_str() : "");
  }
  for (size_t k = 0; k < roads.size(); ++k)
    if (roads[k].review) std::printf("  %s: %zu review requests answered unchanged\n", roads[k].name, stats[k].reviews);
  for (size_t k = 0; k < roads.size(); ++k) {
    if (stats[k].reasons.empty()) continue;
    std::string text;
    for (const auto& [r, n] : stats[k].reasons) text += "  " + r + " x" + std::to_string(n);
    std::printf("  %s, replaced because:%s\n", roads[k].name, text.c_str());
  }
  const std::string unmapped_log = read(dirs->engine / "fake_llama_unmapped.log");
  if (!unmapped_log.empty()) {
    std::printf("\nprompts the fake could not map (first lines):\n");
    size_t shown = 0;
    for (const u32& line : zerafin::split(zerafin::from_utf8(unmapped_log), U"\n")) {
      const auto v = zerafin::parse_json(zerafin::to_utf8(line));
      if (!v || !(*v)["lines"].is_array()) continue;
      for (const auto& l : (*v)["lines"])
        if (shown++ < 5) std::printf("  %s\n", l.get<std::string>().substr(0, 300).c_str());
    }
  }
  for (size_t k = 0; k < roads.size() && worst > 0; ++k) {
    std::vector<Outcome> o = stats[k].outcomes;
    std::stable_sort(o.begin(), o.end(), [](const Outcome& a, const Outcome& b) { return a.differ > b.differ; });
    if (o.empty() || o.front().differ == 0) continue;
    std::printf("\n== %s: the paragraphs that differ most\n", roads[k].name);
    for (size_t i = 0; i < o.size() && i < worst && o[i].differ > 0; ++i) {
      std::printf("-- %s #%zu: %zu characters differ%s%s\n", o[i].article.c_str(), o[i].index, o[i].differ,
                  o[i].status.empty() ? "" : ", ", o[i].status.c_str());
      std::printf("   %s\n", fakes::marked_difference(o[i].expected, o[i].output).c_str());
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t worst = argc > 1 ? static_cast<size_t>(atol(argv[1])) : 8;
  bench::Cleanup cleanup;
  try {
    return run(worst, cleanup);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_good_rewrites: %s\n", e.what());
    return 1;
  }
}
