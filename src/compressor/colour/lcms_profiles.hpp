// lcms2 profiles for the colour descriptions files carry (ICC bytes, PNG gamma and primaries,
// H.273 code points) and for the sRGB targets of the conversion.
#pragma once

#include <lcms2.h>

#include <expected>
#include <memory>
#include <string>
#include <type_traits>

#include "compressor/colour/source_colour.hpp"

namespace quenbly::compressor::colour {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<std::remove_pointer_t<cmsHPROFILE>, ProfileCloser>;

// The profile of a description other than ICC bytes, for colour (RGB) or grey samples. An empty
// profile means the description is sRGB or close enough that nothing is to be converted: gamma
// within 2 % of 1/2.2 and primaries within 0.01 of sRGB's, as most PNG writers put them.
std::expected<Profile, std::string> profile_for(const PngGamma& description, bool grey);
std::expected<Profile, std::string> profile_for(const CicpColour& description);

// The targets: sRGB, and for grey samples a grey space with sRGB's tone curve and white.
Profile srgb_profile();
Profile srgb_grey_profile();

}  // namespace quenbly::compressor::colour
