#pragma once

namespace kestrel {

// How many processors the calling thread may run on, by its affinity mask, at least 1. Unlike
// std::thread::hardware_concurrency(), which counts every processor of the machine, it honours taskset,
// cgroups' cpusets and container limits on which processors a process may use.
unsigned AllowedProcessors();

}  // namespace kestrel
