#include "compressor/colour/transform_cache.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <unordered_map>

namespace quenbly::compressor::colour {
namespace {

// Relative colorimetric with black-point compensation: in-gamut colours keep their appearance
// against the white of the display, and shadows keep their detail instead of blocking up.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
// NOCACHE: lcms2's one-pixel cache is the only state a transform changes while it runs.
constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE;

// Spaces kept at once: a batch rarely holds more than a few distinct profiles.
constexpr std::size_t kCachedSpaces = 32;

std::string signature_name(cmsColorSpaceSignature signature) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((signature >> shift) & 0xFF);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string check_usable(cmsHPROFILE profile) {
  switch (cmsGetDeviceClass(profile)) {
    case cmsSigLinkClass:
      return "it is a device link profile";
    case cmsSigAbstractClass:
      return "it is an abstract profile";
    case cmsSigNamedColorClass:
      return "it is a named colour profile";
    default:
      break;
  }
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  if (space != cmsSigRgbData && space != cmsSigGrayData && space != cmsSigCmykData)
    return "profiles of the " + signature_name(space) + " colour space are not supported";
  return {};
}

}  // namespace

SourceSpace::SourceSpace(std::expected<Profile, std::string> profile) {
  if (!profile) {
    problem_ = profile.error();
    return;
  }
  profile_ = std::move(*profile);
  problem_ = check_usable(profile_.get());
  if (!problem_.empty()) return;
  signature_ = cmsGetColorSpace(profile_.get());
  if (signature_ != cmsSigCmykData) srgb_ = converts_like_identity();
}

SourceSpace::~SourceSpace() {
  for (const Built& built : built_) cmsDeleteTransform(built.transform);
}

// Runs a grid of colours (every grey level for grey spaces) through the 16-bit transform and
// compares the result with the input.
bool SourceSpace::converts_like_identity() {
  const bool grey = signature_ == cmsSigGrayData;
  auto transform = build(grey ? TYPE_GRAY_16 : TYPE_RGB_16, grey ? TYPE_GRAY_16 : TYPE_RGB_16);
  if (!transform) {
    problem_ = transform.error();
    return false;
  }
  std::vector<cmsUInt16Number> samples;
  constexpr int kSteps = 16;
  const auto level = [](int step) { return static_cast<cmsUInt16Number>(std::min(65535, step * 65536 / kSteps)); };
  if (grey) {
    for (int v = 0; v < 256; ++v) samples.push_back(static_cast<cmsUInt16Number>(v * 257));
  } else {
    for (int r = 0; r <= kSteps; ++r)
      for (int g = 0; g <= kSteps; ++g)
        for (int b = 0; b <= kSteps; ++b) samples.insert(samples.end(), {level(r), level(g), level(b)});
  }
  std::vector<cmsUInt16Number> converted(samples.size());
  const std::size_t channels = grey ? 1 : 3;
  cmsDoTransform(*transform, samples.data(), converted.data(), static_cast<cmsUInt32Number>(samples.size() / channels));
  for (std::size_t i = 0; i < samples.size(); ++i)
    if (std::abs(int(samples[i]) - int(converted[i])) >= 257) return false;
  return true;
}

std::expected<cmsHTRANSFORM, std::string> SourceSpace::transform(cmsUInt32Number input, cmsUInt32Number output) {
  if (!problem_.empty()) return std::unexpected(problem_);
  std::lock_guard lock(mutex_);
  return build(input, output);
}

std::expected<cmsHTRANSFORM, std::string> SourceSpace::build(cmsUInt32Number input, cmsUInt32Number output) {
  for (const Built& built : built_)
    if (built.input == input && built.output == output) return built.transform;
  const Profile target = signature_ == cmsSigGrayData ? srgb_grey_profile() : srgb_profile();
  cmsHTRANSFORM made = cmsCreateTransform(profile_.get(), input, target.get(), output, kIntent, kFlags);
  if (!made) return std::unexpected(std::string("its transform could not be built"));
  built_.push_back({input, output, made});
  return made;
}

std::shared_ptr<SourceSpace> cached_space(const std::string& key,
                                          const std::function<std::expected<Profile, std::string>()>& open) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<SourceSpace>> spaces;
  static std::deque<std::string> arrival;  // oldest first, for eviction
  {
    std::lock_guard lock(mutex);
    if (auto found = spaces.find(key); found != spaces.end()) return found->second;
  }
  // Made outside the lock: reading a large profile and judging it takes milliseconds. Two threads
  // meeting a new profile at once may both make it; the first one stored is kept.
  auto made = std::make_shared<SourceSpace>(open());
  std::lock_guard lock(mutex);
  auto [slot, inserted] = spaces.try_emplace(key, made);
  if (!inserted) return slot->second;
  arrival.push_back(key);
  if (arrival.size() > kCachedSpaces) {
    spaces.erase(arrival.front());
    arrival.pop_front();
  }
  return made;
}

}  // namespace quenbly::compressor::colour
