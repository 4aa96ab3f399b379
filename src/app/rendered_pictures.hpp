// Pictures the back end rendered for the page, held until the page fetches their bytes from the
// address the render command named. Only what was rendered here can be fetched, each picture
// once; pictures the page never fetches leave oldest first once too many bytes are held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compressor/decoded_image.hpp"

namespace quenbly::app {

// 8-bit RGB or RGBA rows, top to bottom, without padding. Opaque pictures go as RGB: the page
// fetches a quarter fewer bytes, and adds the alpha itself.
struct RenderedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;  // 3 (RGB) or 4 (RGBA)
  std::vector<std::uint8_t> pixels;
};

// What the page is told of a picture it is to fetch.
struct KeptPicture {
  std::string address;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;
};

// Where the page fetches a picture: this, then its name. Relative to the page's own origin.
inline constexpr std::string_view kRenderedPicturePath = "/rendered/";

// Two screen-sized pictures of a large display and a few tiles with room to spare.
inline constexpr std::size_t kRenderedPictureBudgetBytes = std::size_t{128} << 20;

class RenderedPictures {
 public:
  explicit RenderedPictures(std::size_t budget_bytes = kRenderedPictureBudgetBytes) : budget_bytes_(budget_bytes) {}

  // Holds the picture (8-bit RGB or RGBA; anything else becomes RGBA); returns its address under
  // kRenderedPicturePath and the shape its bytes will have.
  KeptPicture keep(compressor::DecodedImage image);

  // The picture named by `address` (as keep returned it), handed over once; nothing for any
  // other address.
  std::optional<RenderedPicture> take(std::string_view address);

 private:
  struct Held {
    std::string address;
    RenderedPicture picture;
  };

  const std::size_t budget_bytes_;
  std::mutex mutex_;
  std::deque<Held> held_;  // oldest first
  std::size_t held_bytes_ = 0;
  std::uint64_t next_name_ = 1;
};

}  // namespace quenbly::app
