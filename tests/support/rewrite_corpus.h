// The rewrite corpora (tests/fixtures/good_rewrites/, tests/fixtures/bad_rewrites/), read by
// the tests and the benchmark programs alike (header only: the benchmarks do not link the test
// support library).
//
// good_rewrites/NN_topic.json: one article,
//   {"name": "...", "topic": "news" | "business" | "tech" | "daily",
//    "paragraphs": [{"source": "...", "good": "...", "names": ["苏州", ...]}, ...]}
//   `good` is a rewrite a careful writer would hand in: every fact of `source` kept, every
//   number in the source's own form; `names` lists the names (people, places, organisations,
//   products) the paragraph holds, each of which `good` names too.
// bad_rewrites/<kind>.json: [{"source": "...", "good": "...", "bad": "...", "fact": "3公里 → 3米"}, ...]:
//   `good` a good rewrite of `source`, `bad` the same rewrite with exactly the one fact `fact` changed.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/files.h"

namespace zerafin::testing {

struct GoodParagraph {
  std::string source, good;
  std::vector<std::string> names;
};

struct GoodArticle {
  std::string name, topic;
  std::vector<GoodParagraph> paragraphs;
};

struct BadRewrite {
  std::string kind;  // the file name without ".json": "units", "numerals", "latin", "names", ...
  std::string source, good, bad, fact;
};

// The fixtures directory of the source tree.
inline std::filesystem::path rewrite_fixtures(const std::string& source_dir) {
  return std::filesystem::path(source_dir) / "tests" / "fixtures";
}

inline std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// Every article of good_rewrites/, sorted by file name; [] when the directory is missing.
inline std::vector<GoodArticle> good_rewrite_articles(const std::string& source_dir) {
  std::vector<GoodArticle> out;
  for (const auto& p : json_files(rewrite_fixtures(source_dir) / "good_rewrites")) {
    const auto raw = zerafin::read_file(p.string());
    if (!raw) continue;
    const nlohmann::json j = nlohmann::json::parse(*raw);
    GoodArticle a;
    a.name = j.value("name", p.stem().string());
    a.topic = j.value("topic", "");
    for (const auto& para : j.at("paragraphs")) {
      GoodParagraph g;
      g.source = para.at("source").get<std::string>();
      g.good = para.at("good").get<std::string>();
      if (para.contains("names")) g.names = para.at("names").get<std::vector<std::string>>();
      a.paragraphs.push_back(std::move(g));
    }
    out.push_back(std::move(a));
  }
  return out;
}

// Every case of bad_rewrites/, by kind (file name order), then in file order.
inline std::vector<BadRewrite> bad_rewrite_cases(const std::string& source_dir) {
  std::vector<BadRewrite> out;
  for (const auto& p : json_files(rewrite_fixtures(source_dir) / "bad_rewrites")) {
    const auto raw = zerafin::read_file(p.string());
    if (!raw) continue;
    for (const auto& c : nlohmann::json::parse(*raw))
      out.push_back({p.stem().string(), c.at("source").get<std::string>(), c.value("good", ""),
                     c.at("bad").get<std::string>(), c.value("fact", "")});
  }
  return out;
}

}  // namespace zerafin::testing
