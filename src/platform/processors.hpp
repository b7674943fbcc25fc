#pragma once
// How many processors this process may run on.

namespace glimmerfold::platform {

// Any thread: the logical processors the system lets this process use (its affinity mask, which
// `taskset` and a container's CPU set narrow), else the machine's count; 0 when neither can be
// had.
unsigned usable_processors();

}  // namespace glimmerfold::platform
