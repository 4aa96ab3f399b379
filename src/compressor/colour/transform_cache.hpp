// Colour transforms into sRGB, kept per source colour space and shared by all threads. A space is
// keyed by its description's content, so the same profile embedded in many photos is read,
// judged and turned into transforms once; a built lcms2 transform may run on several threads at
// once.
#pragma once

#include <lcms2.h>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compressor/colour/lcms_profiles.hpp"

namespace quenbly::compressor::colour {

class SourceSpace {
 public:
  explicit SourceSpace(std::expected<Profile, std::string> profile);
  SourceSpace(const SourceSpace&) = delete;
  SourceSpace& operator=(const SourceSpace&) = delete;
  ~SourceSpace();

  // Why the space cannot be used; empty when it can.
  const std::string& problem() const { return problem_; }
  // The profile's colour space (RGB, grey or CMYK) when usable.
  cmsColorSpaceSignature signature() const { return signature_; }
  // True when converting would change no 8-bit value by a full step: the space is sRGB, whatever
  // the profile is called (compact profiles, v2 and v4 versions, renamed copies).
  bool is_srgb() const { return srgb_; }

  // The transform from samples of this space in lcms2 format `input` to sRGB (grey samples to
  // sRGB's grey) in format `output`, built on first use.
  std::expected<cmsHTRANSFORM, std::string> transform(cmsUInt32Number input, cmsUInt32Number output);

 private:
  struct Built {
    cmsUInt32Number input, output;
    cmsHTRANSFORM transform;
  };
  std::expected<cmsHTRANSFORM, std::string> build(cmsUInt32Number input, cmsUInt32Number output);
  bool converts_like_identity();

  Profile profile_;
  std::string problem_;
  cmsColorSpaceSignature signature_{};
  bool srgb_ = false;
  std::mutex mutex_;  // guards built_ and the profile while transforms are made from it
  std::vector<Built> built_;
};

// The cached space for `key` (the description's content), opened with `open` on first use.
std::shared_ptr<SourceSpace> cached_space(const std::string& key,
                                          const std::function<std::expected<Profile, std::string>()>& open);

}  // namespace quenbly::compressor::colour
