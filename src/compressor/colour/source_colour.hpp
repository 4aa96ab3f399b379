// What a source file says about the colour space of its samples, as the decoders find it. A file
// that says nothing is taken as sRGB, the space every output is read in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quenbly::compressor {

// CIE 1931 xy chromaticities of a colour space's white point and primaries.
struct Chromaticities {
  double white_x = 0, white_y = 0;
  double red_x = 0, red_y = 0;
  double green_x = 0, green_y = 0;
  double blue_x = 0, blue_y = 0;
};

// An embedded ICC profile, as stored in the file (JPEG's APP2 pieces already joined).
struct IccProfile {
  std::vector<std::uint8_t> bytes;
};

// PNG's gAMA, the encoding exponent (about 1/2.2 in most files), with its cHRM where present.
struct PngGamma {
  double gamma = 0;
  std::optional<Chromaticities> chromaticities;
};

// Colour primaries and transfer characteristics by their ITU-T H.273 numbers (AVIF's nclx box).
struct CicpColour {
  std::uint16_t primaries = 2;  // 2: unspecified
  std::uint16_t transfer = 2;
};

// A description the file holds but the decoder could not take out whole (a JPEG profile with
// APP2 segments missing, say): why.
struct UnreadableColour {
  std::string reason;
};

using SourceColour = std::variant<std::monostate, IccProfile, PngGamma, CicpColour, UnreadableColour>;

}  // namespace quenbly::compressor
