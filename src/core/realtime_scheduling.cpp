#include "core/realtime_scheduling.hpp"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace quenbly {

void forgo_realtime_scheduling() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_RTPRIO, &none);

  // Programs started later: the bounding set caps what a program run as root receives, and the
  // ambient set what others inherit. Either call fails harmlessly where the capability is absent.
  ::prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_NICE, 0, 0);

  // This thread, and so every thread it starts from now on.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, sets) != 0) return;
  const std::uint32_t bit = std::uint32_t{1} << (CAP_SYS_NICE % 32);
  auto& set = sets[CAP_SYS_NICE / 32];
  if (((set.effective | set.permitted | set.inheritable) & bit) == 0) return;
  set.effective &= ~bit;
  set.permitted &= ~bit;
  set.inheritable &= ~bit;
  ::syscall(SYS_capset, &header, sets);
}

}  // namespace quenbly
