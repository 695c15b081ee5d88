/*
 * Turns the platform's millisecond tick count into a benchmark time stamp.
 */
#include "bench/clock.hpp"

#include "platform/platform.hpp"

namespace palbench {

void readClock(TimeStamp& stamp) { stamp = timeStampFromTicks(platform::tickCount()); }

}  // namespace palbench
