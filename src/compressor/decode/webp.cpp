// WebP through libwebp: RGB, or RGBA when the file has alpha; an animation gives its first frame.
// The EXIF chunk (found with libwebpdemux) gives the orientation, the ICCP chunk the colour space.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "compressor/colour/srgb_conversion.hpp"
#include "compressor/decode/format_readers.hpp"
#include "compressor/decode/orientation.hpp"

namespace quenbly::compressor {
namespace {

// Also used for failures that come without a status, such as a null decoder; those callers pass
// the code that fits best. Codes without a text of their own get the general message.
std::string status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "WebP decoding failed: out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "WebP decoding failed: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "WebP decoding failed: invalid or corrupt bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "WebP decoding failed: unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "WebP decoding failed: the file is truncated";
    default:
      return "WebP decoding failed";
  }
}

// The defaults describe a file without metadata: orientation 1 shows the rows as stored, and
// colour stays empty.
struct WebpMetadata {
  int orientation = 1;
  SourceColour colour;
};

using Demuxer = std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)>;

// The container parsed whole, checked before any pixel memory is taken: the first frame's
// bitstream is present and complete, and a still image's bitstream has the canvas's size (the
// canvas alone may claim any size).
std::expected<Demuxer, std::string> parse_container(const WebPData& data, const WebPBitstreamFeatures& features) {
  // The state tells a file that is cut short from one that is broken, so it is kept beside the
  // demuxer.
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  // The partial parser also accepts incomplete data, which makes the separate message for
  // truncated files possible. The demuxer refers to the caller's bytes without copying them, so
  // they must outlive it.
  Demuxer demux(WebPDemuxPartial(&data, &state), WebPDemuxDelete);
  if (!demux || state == WEBP_DEMUX_PARSE_ERROR) return std::unexpected(status_text(VP8_STATUS_BITSTREAM_ERROR));
  WebPIterator frame;
  // Frames are numbered from 1; asking for 0 would give the last one.
  const bool found = WebPDemuxGetFrame(demux.get(), 1, &frame) != 0;
  const bool complete = found && frame.complete;
  // Frames of an animation may cover just a part of the canvas, so the size comparison applies to
  // still images only.
  const bool fits =
      found && (features.has_animation || (frame.width == features.width && frame.height == features.height));
  // The answers needed from the iterator are already in the two flags, so it can be released
  // before any return.
  if (found) WebPDemuxReleaseIterator(&frame);
  // An incomplete frame in a file that has not been parsed to its end means missing bytes. If
  // parsing did finish, the container itself is inconsistent and the next check reports that. A
  // file cut off after a complete first frame passes both.
  if (!complete && state != WEBP_DEMUX_DONE) return std::unexpected(status_text(VP8_STATUS_NOT_ENOUGH_DATA));
  if (!complete || !fits)
    return std::unexpected(std::string("WebP decoding failed: the image data does not match its canvas"));
  return demux;
}

// Takes the first chunk of each kind. The chunk bytes point into the file data behind the demuxer,
// so they are used before the iterator is released.
WebpMetadata webp_metadata(WebPDemuxer* demux) {
  WebpMetadata found;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk))
    found.orientation = exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
  WebPDemuxReleaseChunkIterator(&chunk);
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk))
    found.colour = IccProfile{{chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size}};
  WebPDemuxReleaseChunkIterator(&chunk);
  return found;
}

DecodeResult decode_first_frame(const WebPData& data) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return std::unexpected(status_text(VP8_STATUS_INVALID_PARAM));
  // Alpha that is not premultiplied, as the still image path delivers it too.
  options.color_mode = MODE_RGBA;
  std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(WebPAnimDecoderNew(&data, &options),
                                                                             WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
    return std::unexpected(status_text(VP8_STATUS_BITSTREAM_ERROR));
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // Returns the whole canvas with the first frame drawn on it, even if the frame is smaller. The
  // buffer belongs to the decoder and is lost with it, hence the copy below.
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
    return std::unexpected(status_text(VP8_STATUS_BITSTREAM_ERROR));
  DecodedImage image = make_image(info.canvas_width, info.canvas_height, PixelLayout::Rgba);
  // Takes for granted that rows are packed without padding on both sides: a canvas of 10 x 5 is
  // 200 bytes.
  std::memcpy(image.pixels.data(), frame, image.pixels.size());
  // Tells the caller how many frames the file has although only one is decoded.
  image.frames = std::max<std::uint32_t>(1, info.frame_count);
  return image;
}

// Puts the bytes together one by one, so the result does not depend on the host's byte order or on
// alignment. The bytes 1F 03 00 give 0x31F = 799.
std::uint32_t read_le24(const std::uint8_t* p) {
  return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}
std::uint32_t read_le32(const std::uint8_t* p) { return read_le24(p) | (std::uint32_t(p[3]) << 24); }

}  // namespace

DecodeResult decode_webp(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  // Looks at the headers only, so the size can be checked against the limit before pixels are
  // decoded or allocated.
  if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features); status != VP8_STATUS_OK)
    return std::unexpected(status_text(status));
  if (auto allowed =
          check_decode_limit(static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height));
      !allowed)
    return std::unexpected(allowed.error());
  const WebPData data{bytes.data(), bytes.size()};
  auto demux = parse_container(data, features);
  if (!demux) return std::unexpected(demux.error());
  DecodedImage image;
  if (features.has_animation) {
    auto frame = decode_first_frame(data);
    if (!frame) return frame;
    image = std::move(*frame);
  } else {
    image = make_image(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                       features.has_alpha ? PixelLayout::Rgba : PixelLayout::Rgb);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::unexpected(status_text(VP8_STATUS_INVALID_PARAM));
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    // libwebp writes straight into image.pixels, so the vector must not be resized or moved before
    // WebPDecode returns. The stride and size below tell it where rows start and where the buffer
    // ends.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(image.row_bytes());
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    // Called before the status is checked so that it runs on failure too. It does not free
    // external memory, so the pixels stay with the image.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::unexpected(status_text(status));
  }
  const WebpMetadata metadata = webp_metadata(demux->get());
  image = orient_for_display(std::move(image), metadata.orientation);
  convert_to_srgb(image, metadata.colour);
  return image;
}

// Size from the first chunk (VP8X canvas, or the VP8/VP8L bitstream header); orientation from
// an EXIF chunk anywhere in the RIFF container.
HeaderResult read_webp_header(ByteSource& source) {
  std::array<std::uint8_t, 64> head{};
  const std::size_t got = source.read_at(0, head);
  // 20 bytes are the 12-byte RIFF header and the 8-byte header of the first chunk, which the
  // comparison at offset 12 needs.
  if (got < 20 || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WEBP", 4) != 0)
    return std::unexpected(std::string("Not a WebP file"));
  ImageDimensions size;
  if (std::memcmp(head.data() + 12, "VP8X", 4) == 0) {
    // The canvas fields end at byte 30: 20 bytes of headers and the 10-byte VP8X payload.
    if (got < 30) return std::unexpected(status_text(VP8_STATUS_NOT_ENOUGH_DATA));
    // The file stores each side minus one, so a stored 799 means 800 pixels.
    size = {read_le24(head.data() + 24) + 1, read_le24(head.data() + 27) + 1};
  } else {
    int width = 0, height = 0;
    if (!WebPGetInfo(head.data(), got, &width, &height))
      return std::unexpected(status_text(VP8_STATUS_BITSTREAM_ERROR));
    size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  }
  // The RIFF size does not count its own first 8 bytes: a field of 1000 ends the container at
  // 1008. The smaller of that and the real size is used, so a wrong field cannot lead past the
  // source.
  const std::uint64_t riff_end = std::min<std::uint64_t>(source.size(), 8 + std::uint64_t(read_le32(head.data() + 4)));
  // Reads only the 8-byte chunk headers and jumps over the payloads until an EXIF chunk turns up.
  // Whatever goes wrong in this loop just ends it: the size is already known and is returned
  // unswapped.
  for (std::uint64_t pos = 12; pos + 8 <= riff_end;) {
    std::array<std::uint8_t, 8> chunk{};
    if (!source.read_exact(pos, chunk)) break;
    const std::uint64_t length = read_le32(chunk.data() + 4);
    if (std::memcmp(chunk.data(), "EXIF", 4) == 0) {
      // Checked before the vector is allocated, since length comes from the file. The loop
      // condition guarantees pos + 8 <= riff_end, so the subtraction cannot wrap.
      if (length > riff_end - pos - 8) break;
      std::vector<std::uint8_t> exif(length);
      if (source.read_exact(pos + 8, exif) && orientation_swaps_axes(exif_orientation(exif)))
        std::swap(size.width, size.height);
      break;
    }
    // Chunks are padded to an even length: a payload of 5 bytes moves pos by 8 + 5 + 1 = 14. In 64
    // bits the sum cannot wrap, as length is at most 2^32 - 1.
    pos += 8 + length + (length & 1);
  }
  return size;
}

}  // namespace quenbly::compressor
