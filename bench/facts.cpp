// First, what the fact guard notices: every case of the changed-fact corpus
// (tests/fixtures/bad_rewrites: a source paragraph, a good rewrite and the same rewrite with one
// fact changed) through guard::guard_facts. A case is caught when the guard's verdict on its
// paragraph is not "model" or the text it returns is no longer the changed rewrite; its good
// rewrite is kept when nothing is replaced and the text comes back unchanged. Per kind it
// prints caught / total against the target, then kept / total of the good rewrites, and the
// `fact` lines of the misses.
//
// Then what survives a weak model: the corpus of fact-dense articles through POST /api/rewrite,
// with the fake inference server writing like a small local model (synonyms plus its typical
// errors) at three error rates, in whole-article and in paragraph mode. Per mode and rate it
// prints: source numbers kept (by value) / total, articles with every paragraph kept, results
// with instruction text, median and 90th-percentile similarity of the results to the source,
// the median similarity of the weak model's own whole-article rewrites and, in paragraph
// mode, of the reply's segment pairs (before the final chain and the guard) for comparison:
// the guard must not push a result toward a copy; paragraphs the fact guard replaced, and
// completions per article. BENCH_FACTS_REASONS=1 adds the guard's reasons per row.
//
//   build/bench/bench_facts [seed=1]
//
// The weak-model part needs the ports 5001 and 5002 free (run it under the port lock). Starts
// build/tests/fake_llama and a copy of build/zerafin in a temporary program directory, and
// stops both at the end.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "guard/fact_guard.h"
#include "common/files.h"
#include "common/json.h"
#include "common/similarity.h"
#include "common/text.h"
#include "platform/fd.h"
#include "platform/launch.h"
#include "bench_util.h"

#include "../tests/support/rewrite_corpus.h"

// The weak model itself, to measure how far its own rewrites are from the source.
#include "../tests/fakes/weak_model.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zerafin::u32;

namespace {

using bench::Cleanup;
using bench::count_lines;
using bench::pct;
using bench::port_free;
using bench::wait_port;

std::vector<std::string> corpus() {
  std::vector<std::string> names;
  const fs::path dir = fs::path(ZERAFIN_SOURCE_DIR) / "tests" / "fixtures" / "corpus" / "articles";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".txt") names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const auto& n : names) {
    std::string t = zerafin::read_file(n).value_or("");
    while (!t.empty() && t.back() == '\n') t.pop_back();
    out.push_back(t);
  }
  return out;
}

bool has_instruction_text(const u32& s) {
  for (zerafin::u32v m :
       {U"以下是改写", U"改写后：", U"数字锁定", U"所有数字均保持不变", U"铁律", U"段落数量与原文一致"})
    if (zerafin::contains(s, m)) return true;
  return false;
}

// The changed-fact corpus through the guard (see the header comment).
void changed_facts() {
  const auto cases = zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR);
  if (cases.empty()) {
    std::printf("no changed-fact corpus found\n\n");
    return;
  }
  // The share of each kind the guard must catch.
  const std::map<std::string, double> targets = {
      {"units", 0.95}, {"numerals", 0.95}, {"latin", 0.95}, {"names", 0.95}, {"direction", 0.80}};
  struct Tally {
    size_t caught = 0, total = 0, kept = 0, goods = 0;
    std::vector<std::string> misses, lost_goods;
  };
  std::map<std::string, Tally> kinds;
  std::vector<std::string> order;
  for (const auto& c : cases) {
    if (!kinds.count(c.kind)) order.push_back(c.kind);
    Tally& t = kinds[c.kind];
    const u32 src = zerafin::from_utf8(c.source), bad = zerafin::from_utf8(c.bad);
    const auto g = zerafin::guard::guard_facts(src, bad);
    bool caught = zerafin::strip(g.text) != zerafin::strip(bad);
    for (const auto& v : g.paragraphs) caught = caught || v.source != "model";
    ++t.total;
    if (caught) {
      ++t.caught;
    } else {
      t.misses.push_back(c.fact);
    }
    if (c.good.empty()) continue;
    const u32 good = zerafin::from_utf8(c.good);
    const auto gg = zerafin::guard::guard_facts(src, good);
    ++t.goods;
    if (gg.replacements.empty() && zerafin::strip(gg.text) == zerafin::strip(good)) {
      ++t.kept;
    } else {
      std::string why = gg.replacements.empty() ? "text changed" : gg.replacements.front().reason;
      t.lost_goods.push_back(c.fact + " (" + why + ")");
    }
  }
  std::printf("changed facts through the guard\n");
  std::printf("%-11s %-10s %-8s %-8s %s\n", "kind", "caught", "share", "target", "good rewrites kept");
  size_t kept = 0, goods = 0;
  for (const auto& k : order) {
    const Tally& t = kinds[k];
    const double share = t.total ? static_cast<double>(t.caught) / static_cast<double>(t.total) : 0;
    const auto target = targets.find(k);
    char caught[32], share_text[16], target_text[16], kept_text[32];
    std::snprintf(caught, sizeof caught, "%zu/%zu", t.caught, t.total);
    std::snprintf(share_text, sizeof share_text, "%.0f%%", 100 * share);
    std::snprintf(
        target_text, sizeof target_text, "%s",
        target == targets.end() ? "-" : (std::to_string(static_cast<int>(target->second * 100 + 0.5)) + "%").c_str());
    std::snprintf(kept_text, sizeof kept_text, "%zu/%zu", t.kept, t.goods);
    std::printf("%-11s %-10s %-8s %-8s %s\n", k.c_str(), caught, share_text, target_text, kept_text);
    kept += t.kept;
    goods += t.goods;
  }
  std::printf("good rewrites kept %zu/%zu (target: all)\n", kept, goods);
  for (const auto& k : order) {
    for (const auto& m : kinds[k].misses) std::printf("  missed %s: %s\n", k.c_str(), m.c_str());
    for (const auto& m : kinds[k].lost_goods) std::printf("  good rewrite replaced, %s: %s\n", k.c_str(), m.c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
}

zerafin::json weak_config(long seed, double rate) {
  zerafin::json w = zerafin::json::object();
  w["seed"] = seed;
  w["rate"] = rate;
  zerafin::json c = zerafin::json::object();
  c["weak"] = w;
  return c;
}

int run(long seed, Cleanup& cleanup) {
  const std::vector<std::string> articles = corpus();
  if (articles.empty()) {
    std::fprintf(stderr, "no corpus found\n");
    return 1;
  }
  if (!port_free(5001) || !port_free(5002)) {
    std::fprintf(stderr, "ports 5001/5002 are busy\n");
    return 1;
  }
  const auto dirs = bench::make_dirs(cleanup);
  if (!dirs) return 1;
  const fs::path root = dirs->root, engine = dirs->engine;
  zerafin::write_file_atomic((engine / "fake_llama.json").string(), weak_config(seed, 0.1).dump());
  if (!bench::start_fake(*dirs, cleanup)) return 1;
  setenv("ZERAFIN_CLAUDE_URL", "http://127.0.0.1:9/v1/chat/completions", 1);
  unsetenv("ZERAFIN_SERIAL");

  const std::vector<std::pair<const char*, double>> rates = {{"low", 0.02}, {"realistic", 0.1}, {"harsh", 0.3}};
  std::printf("%-13s %-9s %-16s %-11s %-6s %-18s %-11s %-9s %s\n", "mode", "rate", "numbers kept", "paras kept",
              "instr", "similarity p50/p90", "model/pairs", "replaced", "completions/article");
  for (const bool paragraph_mode : {false, true}) {
    if (paragraph_mode) {
      setenv("ZERAFIN_FULL_MODEL", "0", 1);
    } else {
      unsetenv("ZERAFIN_FULL_MODEL");
    }
    const std::string log_path = (root / (paragraph_mode ? "service_para.log" : "service_full.log")).string();
    const pid_t svc = bench::start_service(*dirs, cleanup, log_path);
    if (svc < 0) return 1;
    for (const auto& [rate_name, rate] : rates) {
      zerafin::write_file_atomic((engine / "fake_llama.json").string(), weak_config(seed, rate).dump());
      const std::string req_log = (engine / "fake_llama_requests.log").string();
      const size_t completions_before = count_lines(zerafin::read_file(req_log).value_or(""), "\"/completion\"");
      const size_t guard_before = count_lines(zerafin::read_file(log_path).value_or(""), "[guard]");
      size_t kept = 0, total = 0, paras_ok = 0, instr = 0, failed = 0, seg_kept = 0, seg_instr = 0;
      std::vector<double> sims, model_sims, segment_sims;
      httplib::Client cli("127.0.0.1", 5001);
      cli.set_read_timeout(300, 0);
      for (const std::string& a : articles) {
        zerafin::json b = zerafin::json::object();
        b["content"] = a;
        b["level"] = 3;
        b["skip_review"] = true;
        auto r = cli.Post("/api/rewrite", b.dump(), "application/json");
        auto v = r ? zerafin::parse_json(r->body) : std::nullopt;
        if (!v || !v->is_object() || (*v)["success"] != true || !(*v)["result"].is_string()) {
          ++failed;
          continue;
        }
        const u32 src = zerafin::from_utf8(a);
        {
          zerafin::json prompt_body = zerafin::json::object();
          const auto model = fakes::weak_model_reply(weak_config(seed, rate), "【段落铁律】", a, prompt_body);
          model_sims.push_back(zerafin::similarity_ratio(src, zerafin::from_utf8(model.value_or(""))));
        }
        const u32 out = zerafin::from_utf8((*v)["result"].get<std::string>());
        const auto sp = zerafin::paragraph_list(src), op = zerafin::paragraph_list(out);
        if (sp.size() == op.size()) ++paras_ok;
        // Numbers by value, paragraph by paragraph (a lost paragraph loses all of its own).
        for (size_t i = 0; i < sp.size(); ++i) {
          std::map<std::string, int> have;
          if (sp.size() == op.size())
            for (const auto& x : zerafin::guard::number_values(op[i], true)) ++have[x];
          for (const auto& x : zerafin::guard::number_values(sp[i])) {
            ++total;
            if (have[x]-- > 0) ++kept;
          }
        }
        if ((*v).contains("segments") && (*v)["segments"].is_array()) {
          std::vector<u32> seg_new;
          for (const auto& sg : (*v)["segments"])
            if (sg.is_object() && sg["new"].is_string())
              seg_new.push_back(zerafin::from_utf8(sg["new"].get<std::string>()));
          segment_sims.push_back(zerafin::similarity_ratio(src, zerafin::join(seg_new, U"\n\n")));
          // The same count over the pairs, which the guard has not seen.
          const auto sp = zerafin::paragraph_list(src);
          for (size_t i = 0; i < sp.size() && i < seg_new.size(); ++i) {
            std::map<std::string, int> have;
            for (const auto& x : zerafin::guard::number_values(seg_new[i], true)) ++have[x];
            for (const auto& x : zerafin::guard::number_values(sp[i]))
              if (have[x]-- > 0) ++seg_kept;
          }
          if (has_instruction_text(zerafin::join(seg_new, U"\n\n"))) ++seg_instr;
          // BENCH_FACTS_DEBUG=1: the pairs the guard would replace, with the reason.
          if (getenv("BENCH_FACTS_DEBUG")) {
            const auto g = zerafin::guard::guard_facts(src, zerafin::join(seg_new, U"\n\n"));
            const auto sp = zerafin::paragraph_list(src);
            for (const auto& r : g.replacements)
              std::fprintf(stderr, "%s\n  %s\n  %s\n", r.reason.c_str(), zerafin::to_utf8(sp[r.index]).c_str(),
                           r.index < seg_new.size() ? zerafin::to_utf8(seg_new[r.index]).c_str() : "");
          }
        }
        if (has_instruction_text(out)) {
          ++instr;
          // BENCH_FACTS_SHOW=1 prints such results, to see what got through.
          if (getenv("BENCH_FACTS_SHOW")) std::fprintf(stderr, "---\n%s\n", zerafin::to_utf8(out).c_str());
        }
        sims.push_back(zerafin::similarity_ratio(src, out));
      }
      const size_t completions =
          count_lines(zerafin::read_file(req_log).value_or(""), "\"/completion\"") - completions_before;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last log lines
      const std::string service_log = zerafin::read_file(log_path).value_or("");
      const size_t replaced = count_lines(service_log, "[guard]") - guard_before;
      // The guard's reasons of this run: the last word of each of its lines.
      std::map<std::string, int> reasons;
      size_t seen = 0;
      for (size_t at = service_log.find("[guard]"); at != std::string::npos; at = service_log.find("[guard]", at + 1)) {
        if (seen++ < guard_before) continue;
        const size_t eol = service_log.find('\n', at);
        const std::string line = service_log.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        ++reasons[line.substr(line.rfind(' ') + 1)];
      }
      std::string reason_text;
      for (const auto& [r, n] : reasons) reason_text += " " + r + "=" + std::to_string(n);
      char nums[32], paras[32], sim[32], msim[32];
      if (segment_sims.empty()) {
        std::snprintf(msim, sizeof msim, "%.3f", pct(model_sims, 0.5));
      } else {
        std::snprintf(msim, sizeof msim, "%.3f/%.3f", pct(model_sims, 0.5), pct(segment_sims, 0.5));
      }
      std::snprintf(nums, sizeof nums, "%zu/%zu", kept, total);
      std::snprintf(paras, sizeof paras, "%zu/%zu", paras_ok, articles.size());
      std::snprintf(sim, sizeof sim, "%.3f/%.3f", pct(sims, 0.5), pct(sims, 0.9));
      std::printf("%-13s %-9s %-16s %-11s %-6zu %-18s %-11s %-9zu %.1f%s\n",
                  paragraph_mode ? "paragraph" : "whole-article", rate_name, nums, paras, instr, sim, msim, replaced,
                  static_cast<double>(completions) / static_cast<double>(articles.size()),
                  failed ? ("  (" + std::to_string(failed) + " failed)").c_str() : "");
      if (getenv("BENCH_FACTS_REASONS")) {
        std::printf("    guard reasons:%s\n", reason_text.c_str());
        if (!segment_sims.empty())
          std::printf(
              "    segment pairs (before the final chain and the guard): numbers kept %zu/%zu, with instruction text %zu\n",
              seg_kept, total, seg_instr);
      }
      std::fflush(stdout);
    }
    cleanup.stop(svc);
    for (int i = 0; i < 100 && !port_free(5001); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long seed = argc > 1 ? atol(argv[1]) : 1;
  Cleanup cleanup;
  try {
    changed_facts();
    return run(seed, cleanup);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_facts: %s\n", e.what());
    return 1;
  }
}
