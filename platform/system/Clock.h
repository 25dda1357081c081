// The local clock.
#pragma once

namespace porumeka {

// The current minute of the local time, 0 to 59.
int LocalMinute();

} // namespace porumeka
