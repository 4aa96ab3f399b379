/*
 * Builds lcms2 profiles from a PNG gamma or a pair of H.273 codes, and the two sRGB targets. Each
 * profile_for overload refuses what it cannot use with a reason, returns an empty Profile when the
 * description amounts to sRGB, and otherwise joins a tone curve with a white point and, for RGB,
 * primaries. The curves run from encoded values to linear light. lcms2 copies a curve into the
 * profile it makes, so the Curve may be freed once the profile exists.
 */
#include "compressor/colour/lcms_profiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace quenbly::compressor::colour {
namespace {

struct CurveFree {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFree>;

constexpr double kD65x = 0.3127, kD65y = 0.3290;
constexpr Chromaticities kSrgbChromaticities{kD65x, kD65y, 0.640, 0.330, 0.300, 0.600, 0.150, 0.060};

// The sRGB decoding curve: IEC 61966-2-1 as lcms2's parametric type 4.
Curve srgb_curve() {
  // Type 4 takes g, a, b, c, d in this order: (a·x + b)^g from d upwards and c·x below it. An
  // encoded 0.5 becomes ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
  const double parameters[] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return Curve(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

// A curve from encoded values to linear light given as a function, sampled finely.
template <class Decode>
Curve tabulated_curve(Decode decode) {
  constexpr std::size_t kEntries = 4096;
  std::vector<cmsFloat32Number> values(kEntries);
  // Dividing by kEntries - 1 puts the last sample at exactly 1.0. The clamp does the clipping of
  // light above the reference white.
  for (std::size_t i = 0; i < kEntries; ++i)
    values[i] = static_cast<cmsFloat32Number>(std::clamp(decode(double(i) / (kEntries - 1)), 0.0, 1.0));
  return Curve(cmsBuildTabulatedToneCurveFloat(nullptr, kEntries, values.data()));
}

// SMPTE ST 2084 (PQ) to linear light with the HDR reference white of ITU-R BT.2408 (203 cd/m²)
// as sRGB's white; anything brighter is clipped.
double pq_to_linear(double encoded) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
  constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
  const double p = std::pow(encoded, 1 / m2);
  // Without the max, codes near 0 would raise a negative number to a fractional power and give
  // NaN. Full signal gives p = 1 and 10000 nits, about 49 times the reference white, before
  // tabulated_curve clamps it.
  const double nits = 10000 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
  return nits / 203;
}

// ARIB STD-B67 (HLG) to scene light, with the 75 % signal level (BT.2408's reference white) as
// sRGB's white; brighter is clipped.
double hlg_to_linear(double encoded) {
  constexpr double a = 0.17883277, b = 1 - 4 * a, c = 0.55991073;
  const auto scene = [](double e) { return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12; };
  // scene(0.75) is about 0.265, so a signal of 0.5, with scene light 1/12, comes out at about 0.31
  // and full signal at about 3.8 before the clamp.
  return scene(encoded) / scene(0.75);
}

bool near(double a, double b, double tolerance) { return std::abs(a - b) <= tolerance; }

bool is_srgb_gamma(double gamma) { return near(gamma * 2.2, 1.0, 0.02); }

bool is_srgb_chromaticities(const Chromaticities& c) {
  const Chromaticities& s = kSrgbChromaticities;
  return near(c.white_x, s.white_x, 0.01) && near(c.white_y, s.white_y, 0.01) && near(c.red_x, s.red_x, 0.01) &&
         near(c.red_y, s.red_y, 0.01) && near(c.green_x, s.green_x, 0.01) && near(c.green_y, s.green_y, 0.01) &&
         near(c.blue_x, s.blue_x, 0.01) && near(c.blue_y, s.blue_y, 0.01);
}

// Borrows `curve` for all three channels; the caller still owns it. A null curve ends in the same
// error as primaries lcms2 rejects.
std::expected<Profile, std::string> rgb_profile(const Chromaticities& c, cmsToneCurve* curve) {
  const cmsCIExyY white{c.white_x, c.white_y, 1.0};
  const cmsCIExyYTRIPLE primaries{{c.red_x, c.red_y, 1.0}, {c.green_x, c.green_y, 1.0}, {c.blue_x, c.blue_y, 1.0}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Profile profile(curve ? cmsCreateRGBProfile(&white, &primaries, curves) : nullptr);
  if (!profile) return std::unexpected(std::string("its primaries do not describe a colour space"));
  return profile;
}

// H.273 colour primaries: white point, then red, green and blue.
std::optional<Chromaticities> cicp_chromaticities(std::uint16_t code) {
  switch (code) {
    case 1:
    case 2:
      return kSrgbChromaticities;  // BT.709; unspecified is read as sRGB
    case 4:
      return Chromaticities{0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08};  // BT.470 M
    case 5:
      return Chromaticities{kD65x, kD65y, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06};  // BT.470 B/G
    case 6:
    case 7:
      return Chromaticities{kD65x, kD65y, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070};  // BT.601
    case 8:
      return Chromaticities{0.310, 0.316, 0.681, 0.319, 0.243, 0.692, 0.145, 0.049};  // film
    case 9:
      return Chromaticities{kD65x, kD65y, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};  // BT.2020
    case 11:
      return Chromaticities{0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};  // DCI-P3
    case 12:
      return Chromaticities{kD65x, kD65y, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};  // Display P3
    case 22:
      return Chromaticities{kD65x, kD65y, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077};  // EBU 3213
    default:
      return std::nullopt;
  }
}

// H.273 transfer characteristics. The BT.709 family (1, 6, 14, 15) is shown like sRGB, as
// browsers show such images: the curves differ little and files mostly mean sRGB by it.
std::optional<Curve> cicp_curve(std::uint16_t code) {
  // An empty optional means an unsupported code. If lcms2 fails to build the curve of a supported
  // one, the optional holds a null Curve, which rgb_profile turns into an error.
  switch (code) {
    case 1:
    case 2:
    case 6:
    case 13:
    case 14:
    case 15:
      return srgb_curve();
    case 4:
      return Curve(cmsBuildGamma(nullptr, 2.2));
    case 5:
      return Curve(cmsBuildGamma(nullptr, 2.8));
    case 8:
      return Curve(cmsBuildGamma(nullptr, 1.0));
    case 16:
      return tabulated_curve(pq_to_linear);
    case 18:
      return tabulated_curve(hlg_to_linear);
    default:
      return std::nullopt;
  }
}

// Must list the same codes for which cicp_curve returns srgb_curve. A code with another curve
// added here would skip a conversion it needs when the primaries are 1 or 2.
bool is_srgb_like_transfer(std::uint16_t code) {
  return code == 1 || code == 2 || code == 6 || code == 13 || code == 14 || code == 15;
}

}  // namespace

std::expected<Profile, std::string> profile_for(const PngGamma& description, bool grey) {
  // Written as a negated range so that NaN is refused too, and zero never reaches the division
  // below.
  if (!(description.gamma > 0.01 && description.gamma < 100))
    return std::unexpected(std::string("its gamma is out of range"));
  const Chromaticities chromaticities = description.chromaticities.value_or(kSrgbChromaticities);
  // Grey samples have no primaries, so for them gamma alone decides and a cHRM white point is
  // passed over.
  if (is_srgb_gamma(description.gamma) && (grey || is_srgb_chromaticities(chromaticities))) return Profile();
  // PNG gives the encoding exponent and the curve needs the decoding one: 0.45455 becomes about
  // 2.2.
  Curve curve(cmsBuildGamma(nullptr, 1.0 / description.gamma));
  if (!grey) return rgb_profile(chromaticities, curve.get());
  const cmsCIExyY white{chromaticities.white_x, chromaticities.white_y, 1.0};
  Profile profile(curve ? cmsCreateGrayProfile(&white, curve.get()) : nullptr);
  if (!profile) return std::unexpected(std::string("its white point is not a colour"));
  return profile;
}

std::expected<Profile, std::string> profile_for(const CicpColour& description) {
  const auto chromaticities = cicp_chromaticities(description.primaries);
  if (!chromaticities)
    return std::unexpected("colour primaries " + std::to_string(description.primaries) + " are not supported");
  auto curve = cicp_curve(description.transfer);
  if (!curve)
    return std::unexpected("transfer characteristics " + std::to_string(description.transfer) + " are not supported");
  // Both codes are looked up before this test, so an unsupported one is an error even beside an
  // sRGB value. Code 0 has been refused by now, which leaves primaries 1 and 2.
  if (description.primaries <= 2 && is_srgb_like_transfer(description.transfer)) return Profile();
  return rgb_profile(*chromaticities, curve->get());
}

Profile srgb_profile() { return Profile(cmsCreate_sRGBProfile()); }

Profile srgb_grey_profile() {
  const Curve curve = srgb_curve();
  const cmsCIExyY white{kD65x, kD65y, 1.0};
  return Profile(cmsCreateGrayProfile(&white, curve.get()));
}

}  // namespace quenbly::compressor::colour
