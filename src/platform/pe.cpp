#include "platform/pe.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zerafin::platform {

namespace {
struct Section {
  uint64_t va, raw_size, raw_ptr;
};

uint64_t u16at(std::string_view b, uint64_t off) {
  return uint64_t(uint8_t(b[off])) | uint64_t(uint8_t(b[off + 1])) << 8;
}
uint64_t u32at(std::string_view b, uint64_t off) { return u16at(b, off) | u16at(b, off + 2) << 16; }

// With va 0x1000, raw_ptr 0x400 and rva 0x1234 the offset is 0x400 + 0x234 = 0x634. The range uses
// the size in the file, so an address beyond a section's stored bytes has no offset. The result
// may still lie past the end of b.
std::optional<uint64_t> rva_to_offset(const std::vector<Section>& sections, uint64_t rva) {
  for (const auto& s : sections)
    if (s.va <= rva && rva < s.va + s.raw_size) return s.raw_ptr + (rva - s.va);
  return std::nullopt;
}
}  // namespace

PeScan pe_find_export(std::string_view b, std::string_view name, size_t max_names) {
  const uint64_t n = b.size();
  if (n < 64 || b[0] != 'M' || b[1] != 'Z') return PeScan::NotFound;
  uint64_t pe = u32at(b, 60);
  if (pe + 24 > n || b.substr(pe, 4) != std::string_view("PE\0\0", 4)) return PeScan::NotFound;
  uint64_t nsections = u16at(b, pe + 6);
  uint64_t opt = pe + 24;
  if (opt + 2 > n) return PeScan::Abort;
  bool plus = u16at(b, opt) == 0x20B;
  uint64_t dir_off = opt + (plus ? 112 : 96);
  if (dir_off + 4 > n) return PeScan::Abort;
  uint64_t export_rva = u32at(b, dir_off);
  // The section table is taken to follow sixteen 8-byte directory entries: 96 + 128 = 224, or 112
  // + 128 = 240 for PE32+.
  uint64_t sec_start = opt + (plus ? 240 : 224);

  std::vector<Section> sections;
  for (uint64_t i = 0; i < nsections; ++i) {
    uint64_t o = sec_start + 40 * i;
    // A table cut short keeps the sections read so far.
    if (o + 40 > n) break;
    sections.push_back({u32at(b, o + 12), u32at(b, o + 16), u32at(b, o + 20)});
  }

  auto eo = rva_to_offset(sections, export_rva);
  if (!eo || *eo + 40 > n) return PeScan::NotFound;
  uint64_t number_of_names = u32at(b, *eo + 24);
  auto names = rva_to_offset(sections, u32at(b, *eo + 32));
  if (!names) return PeScan::NotFound;

  uint64_t limit = number_of_names < max_names ? number_of_names : max_names;
  for (uint64_t i = 0; i < limit; ++i) {
    uint64_t off = *names + 4 * i;
    if (off + 4 > n) return PeScan::NotFound;
    auto name_off = rva_to_offset(sections, u32at(b, off));
    // A name outside the sections is passed over, whereas one past the end of the bytes ends the
    // search.
    if (!name_off) continue;
    if (*name_off > n) return PeScan::NotFound;
    size_t end = b.find('\0', *name_off);
    if (end == std::string_view::npos) return PeScan::NotFound;
    if (b.substr(*name_off, end - *name_off) == name) return PeScan::Found;
  }
  return PeScan::NotFound;
}

}  // namespace zerafin::platform
