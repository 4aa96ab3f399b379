// GIF through giflib: the first frame on the logical screen, like an animated WebP; pixels the
// frame does not cover, and its transparent colour, come out transparent. The other frames are
// only counted (their data skipped, never decoded), so the row can say which frame was taken.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "compressor/decode/format_readers.hpp"

namespace quenbly::compressor {
namespace {

struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int read_from_memory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), reader->bytes.size() - reader->at);
  std::memcpy(out, reader->bytes.data() + reader->at, count);
  reader->at += count;
  return static_cast<int>(count);
}

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF decoding failed: ") + (text ? text : "unknown error");
}

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// The transparent colour index a Graphics Control Extension sets for the next frame (-1: none).
int transparent_index_of(const GifByteType* block) {
  GraphicsControlBlock control;
  if (!block || DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK) return NO_TRANSPARENT_COLOR;
  return control.TransparentColor;
}

// Skips an extension's remaining blocks, keeping a Graphics Control Extension's transparency.
bool read_extension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_index_of(block);
  while (block)
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  return true;
}

bool skip_frame_data(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) != GIF_OK) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
  return true;
}

// The frame's colour indexes, rows in display order (interlaced rows put back in place).
std::expected<std::vector<GifPixelType>, std::string> read_frame_indexes(GifFileType* gif, std::size_t bytes_left) {
  const GifImageDesc& frame = gif->Image;
  const auto width = static_cast<std::size_t>(frame.Width), height = static_cast<std::size_t>(frame.Height);
  if (auto allowed = check_decode_limit(width, height); !allowed) return std::unexpected(allowed.error());
  // One 12-bit LZW code gives at most 4096 pixels: a frame larger than that allows cannot be in
  // what is left of the file, whatever its header claims.
  if (width * height / 4096 > bytes_left)
    return std::unexpected(std::string("GIF decoding failed: the file is truncated"));
  std::vector<GifPixelType> indexes(width * height);
  const auto read_row = [&](std::size_t y) {
    return DGifGetLine(gif, indexes.data() + y * width, static_cast<int>(width)) == GIF_OK;
  };
  if (frame.Interlace) {
    static constexpr std::array<std::pair<std::size_t, std::size_t>, 4> kPasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
    for (const auto& [first, step] : kPasses)
      for (std::size_t y = first; y < height; y += step)
        if (!read_row(y)) return std::unexpected(gif_error(gif->Error));
  } else {
    for (std::size_t y = 0; y < height; ++y)
      if (!read_row(y)) return std::unexpected(gif_error(gif->Error));
  }
  return indexes;
}

// The frame's pixels on the logical screen.
DecodedImage paint_frame(const GifFileType& gif, const std::vector<GifPixelType>& indexes,
                         const ColorMapObject& colours, int transparent) {
  const GifImageDesc& frame = gif.Image;
  const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width >= gif.SWidth && frame.Height >= gif.SHeight;
  const bool alpha = transparent != NO_TRANSPARENT_COLOR || !covers;
  DecodedImage image = make_image(static_cast<std::uint32_t>(gif.SWidth), static_cast<std::uint32_t>(gif.SHeight),
                                  alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
  const std::size_t channels = image.channels();
  const int right = std::min(gif.SWidth, frame.Left + frame.Width);
  const int bottom = std::min(gif.SHeight, frame.Top + frame.Height);
  for (int y = std::max(0, frame.Top); y < bottom; ++y)
    for (int x = std::max(0, frame.Left); x < right; ++x) {
      const int index = indexes[static_cast<std::size_t>(y - frame.Top) * static_cast<std::size_t>(frame.Width) +
                                static_cast<std::size_t>(x - frame.Left)];
      if (index == transparent || index >= colours.ColorCount) continue;  // stays transparent black
      std::uint8_t* out =
          image.pixels.data() + (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * channels;
      const GifColorType& colour = colours.Colors[index];
      out[0] = colour.Red;
      out[1] = colour.Green;
      out[2] = colour.Blue;
      if (alpha) out[3] = 255;
    }
  return image;
}

}  // namespace

DecodeResult decode_gif(std::span<const std::uint8_t> bytes) {
  MemoryReader reader{bytes};
  int error = 0;
  GifHandle gif(DGifOpen(&reader, read_from_memory, &error));
  if (!gif) return std::unexpected(gif_error(error));
  if (auto allowed = check_decode_limit(static_cast<std::uint64_t>(std::max(0, gif->SWidth)),
                                        static_cast<std::uint64_t>(std::max(0, gif->SHeight)));
      !allowed)
    return std::unexpected(allowed.error());

  std::optional<DecodedImage> first;
  std::uint32_t frames = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  for (GifRecordType record = UNDEFINED_RECORD_TYPE; record != TERMINATE_RECORD_TYPE;) {
    // After the first frame, a damaged rest only ends the count.
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) {
      if (first) break;
      return std::unexpected(gif_error(gif->Error));
    }
    bool ok = true;
    if (record == EXTENSION_RECORD_TYPE) {
      ok = read_extension(gif.get(), transparent);
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      ok = DGifGetImageDesc(gif.get()) == GIF_OK;
      if (ok && !first) {
        const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        if (!colours) return std::unexpected(std::string("GIF decoding failed: the image has no colour table"));
        auto indexes = read_frame_indexes(gif.get(), bytes.size() - reader.at);
        if (!indexes) return std::unexpected(indexes.error());
        first = paint_frame(*gif, *indexes, *colours, transparent);
      } else if (ok) {
        ok = skip_frame_data(gif.get());
      }
      if (ok) ++frames;
    }
    if (!ok) {
      if (first) break;
      return std::unexpected(gif_error(gif->Error));
    }
  }
  if (!first) return std::unexpected(std::string("GIF decoding failed: the file holds no image"));
  first->frames = frames;
  return std::move(*first);
}

HeaderResult read_gif_header(ByteSource& source) {
  std::array<std::uint8_t, 10> head{};
  if (!source.read_exact(0, head) || std::memcmp(head.data(), "GIF8", 4) != 0)
    return std::unexpected(std::string("Not a GIF file"));
  return ImageDimensions{static_cast<std::uint32_t>(head[6] | head[7] << 8),
                         static_cast<std::uint32_t>(head[8] | head[9] << 8)};
}

}  // namespace quenbly::compressor
