#include <windows.h>

#include <bit>
#include <thread>

#include "platform/cores.h"

namespace kwz {

// The processors of the process's affinity mask (start /affinity, a job object), not all of the
// machine's. The mask covers the process's processor group, at most 64 processors.
unsigned usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace kwz
