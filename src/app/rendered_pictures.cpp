/*
 * Keeps rendered pictures in a queue under one mutex; keep adds at the back and drops from the
 * front when over budget, and take moves a picture out, with held_bytes_ following each change.
 */
#include "app/rendered_pictures.hpp"

#include <algorithm>

namespace quenbly::app {

KeptPicture RenderedPictures::keep(compressor::DecodedImage image) {
  if (!compressor::is_rgb_or_rgba8(image)) image = compressor::to_rgba8(image);
  const std::uint32_t channels = image.layout == compressor::PixelLayout::Rgb ? 3 : 4;
  RenderedPicture picture{image.width, image.height, channels, std::move(image.pixels)};
  // Locked only after the conversion, so a slow one does not hold up take.
  std::lock_guard lock(mutex_);
  KeptPicture kept{std::string(kRenderedPicturePath) + std::to_string(next_name_++), picture.width, picture.height,
                   picture.channels};
  held_bytes_ += picture.pixels.size();
  held_.push_back(Held{kept.address, std::move(picture)});
  // The newest always stays: the page is about to fetch it.
  while (held_bytes_ > budget_bytes_ && held_.size() > 1) {
    held_bytes_ -= held_.front().picture.pixels.size();
    held_.pop_front();
  }
  return kept;
}

std::optional<RenderedPicture> RenderedPictures::take(std::string_view address) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.address == address; });
  if (found == held_.end()) return std::nullopt;
  RenderedPicture picture = std::move(found->picture);
  // Counted from the moved-to picture, because the entry's own pixels have been moved out.
  held_bytes_ -= picture.pixels.size();
  held_.erase(found);
  return picture;
}

}  // namespace quenbly::app
