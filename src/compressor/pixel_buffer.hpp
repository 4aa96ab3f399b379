// Memory for a large raster that its producer writes whole before anything reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quenbly::compressor {

// Not zero-filled, and backed by 2 MiB pages where the system allows: a 24 MP photo's worth of
// fresh 4 KiB pages took about 90 ms to fault in on first touch (more than zero-filling it),
// against about 15 ms in 2 MiB pages.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  explicit PixelBuffer(std::size_t size);

  std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace quenbly::compressor
