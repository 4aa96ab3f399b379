#include "compressor/pixel_buffer.hpp"

#include <sys/mman.h>

namespace quenbly::compressor {

PixelBuffer::PixelBuffer(std::size_t size) : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {
  // Only the whole huge pages inside the block can be asked for; the advice is a hint, and a
  // system without them keeps the small pages.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes_.get());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace quenbly::compressor
