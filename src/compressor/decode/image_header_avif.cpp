// Size of an AVIF (or other HEIF) image from its boxes: the primary item's `ispe` property, with
// axes swapped when an `irot` property turns it by 90 or 270 degrees. No pixels are read.
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "compressor/decode/format_readers.hpp"

namespace quenbly::compressor {
namespace {

// 64 MiB: bounds the buffer read_meta allocates from a size the file itself states.
constexpr std::uint64_t kMaxMetaBox = 64u << 20;

// Both members are views into the buffer the box was parsed from, so that buffer must outlive
// every Box taken from it.
struct Box {
  std::string_view type;
  std::span<const std::uint8_t> payload;
};

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

// The boxes directly inside a payload; stops at the first malformed one.
std::vector<Box> child_boxes(std::span<const std::uint8_t> data) {
  std::vector<Box> boxes;
  std::size_t pos = 0;
  // A box is accepted only if it fits in what is left, so pos never passes the end and this
  // unsigned subtraction cannot wrap.
  while (data.size() - pos >= 8) {
    std::uint64_t size = be32(&data[pos]);
    std::size_t header = 8;
    // A size of 1 means the real size follows the type as 64 bits; 0 means the box runs to the end
    // of its container.
    if (size == 1) {
      if (data.size() - pos < 16) break;
      size = be64(&data[pos + 8]);
      header = 16;
    } else if (size == 0) {
      size = data.size() - pos;
    }
    // The lower bound keeps the payload length from wrapping and guarantees that pos advances by
    // at least 8, so the loop ends.
    if (size < header || size > data.size() - pos) break;
    boxes.push_back({std::string_view(reinterpret_cast<const char*>(&data[pos + 4]), 4),
                     data.subspan(pos + header, static_cast<std::size_t>(size) - header)});
    pos += static_cast<std::size_t>(size);
  }
  return boxes;
}

const Box* find(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& box : boxes)
    if (box.type == type) return &box;
  return nullptr;
}

// Reads the top-level `meta` box, the only part of the file the size lives in.
std::expected<std::vector<std::uint8_t>, std::string> read_meta(ByteSource& source) {
  std::uint64_t pos = 0;
  // Only box headers are read on the way to `meta`, so large boxes stored before it cost nothing
  // but a step.
  while (pos < source.size()) {
    std::array<std::uint8_t, 16> head{};
    if (!source.read_exact(pos, std::span(head).first(8))) break;
    std::uint64_t size = be32(head.data());
    std::uint64_t header = 8;
    if (size == 1) {
      if (!source.read_exact(pos, head)) break;
      size = be64(head.data() + 8);
      header = 16;
    } else if (size == 0) {
      size = source.size() - pos;
    }
    // Compared with the remainder rather than as pos + size, which a 64-bit size could overflow.
    if (size < header || size > source.size() - pos) break;
    if (std::memcmp(head.data() + 4, "meta", 4) == 0) {
      if (size - header > kMaxMetaBox) break;
      std::vector<std::uint8_t> meta(static_cast<std::size_t>(size - header));
      if (!source.read_exact(pos + header, meta)) break;
      return meta;
    }
    pos += size;
  }
  return std::unexpected(std::string("The AVIF file has no readable meta box"));
}

// After the version and flags bytes, version 0 stores the item id in 16 bits and later versions in
// 32.
std::optional<std::uint32_t> primary_item(const Box& pitm) {
  const auto p = pitm.payload;
  if (p.size() >= 6 && p[0] == 0) return (std::uint32_t(p[4]) << 8) | p[5];
  if (p.size() >= 8) return be32(&p[4]);
  return std::nullopt;
}

// 1-based indices into ipco of the properties associated with the item.
std::vector<std::size_t> item_properties(const Box& ipma, std::uint32_t item) {
  const auto p = ipma.payload;
  if (p.size() < 8) return {};
  const std::uint8_t version = p[0];
  // Wide entries hold a 15-bit index, narrow ones 7 bits. The top bit flags the property as
  // essential and is masked off: a narrow 0x83 is index 3.
  const bool wide_index = p[3] & 1;
  const std::uint32_t entries = be32(&p[4]);
  std::size_t pos = 8;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::size_t id_bytes = version < 1 ? 2 : 4;
    // The entry count comes from the file, but each entry uses at least 3 bytes, so an inflated
    // count ends here when the payload runs out.
    if (p.size() - pos < id_bytes + 1) break;
    const std::uint32_t id = version < 1 ? ((std::uint32_t(p[pos]) << 8) | p[pos + 1]) : be32(&p[pos]);
    const std::size_t count = p[pos + id_bytes];
    pos += id_bytes + 1;
    const std::size_t entry_bytes = wide_index ? 2 : 1;
    if (p.size() - pos < count * entry_bytes) break;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < count; ++i, pos += entry_bytes)
      indices.push_back(wide_index ? (((std::size_t(p[pos]) << 8) | p[pos + 1]) & 0x7FFF) : (p[pos] & 0x7F));
    if (id == item) return indices;
  }
  return {};
}

}  // namespace

HeaderResult read_avif_header(ByteSource& source) {
  auto meta = read_meta(source);
  if (!meta) return std::unexpected(meta.error());
  // Guards the subspan below, which needs the four version and flags bytes to be present.
  if (meta->size() < 4) return std::unexpected(std::string("The AVIF meta box is truncated"));
  const auto children = child_boxes(std::span<const std::uint8_t>(*meta).subspan(4));  // after version and flags
  const Box* pitm = find(children, "pitm");
  const Box* iprp = find(children, "iprp");
  const auto item = pitm ? primary_item(*pitm) : std::nullopt;
  if (!item || !iprp) return std::unexpected(std::string("The AVIF file has no primary image"));
  const auto iprp_children = child_boxes(iprp->payload);
  const Box* ipco = find(iprp_children, "ipco");
  if (!ipco) return std::unexpected(std::string("The AVIF file has no image properties"));
  // Kept whole and in file order, since the associations refer to properties by position.
  const auto properties = child_boxes(ipco->payload);

  std::optional<ImageDimensions> size;
  bool quarter_turn = false;
  for (const Box& box : iprp_children) {
    if (box.type != "ipma") continue;
    for (const std::size_t index : item_properties(box, *item)) {
      // Index 0 means no property; an index past the end can also come from a list cut short at a
      // malformed box.
      if (index == 0 || index > properties.size()) continue;
      const Box& property = properties[index - 1];
      // The payload is four bytes of version and flags, then width and height at 32 bits each, 12
      // bytes in all.
      if (property.type == "ispe" && property.payload.size() >= 12)
        size = ImageDimensions{be32(&property.payload[4]), be32(&property.payload[8])};
      else if (property.type == "irot" && !property.payload.empty())
        quarter_turn = property.payload[0] & 1;
    }
  }
  if (!size || size->width == 0 || size->height == 0)
    return std::unexpected(std::string("The AVIF file gives no image size"));
  // Swapped only after all associations are read, so `irot` may come before or after `ispe`: 4000
  // x 3000 with one turn gives 3000 x 4000.
  if (quarter_turn) std::swap(size->width, size->height);
  return *size;
}

}  // namespace quenbly::compressor
