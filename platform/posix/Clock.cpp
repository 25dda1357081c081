/*
 * Gives the minute of the local hour, 0 to 59.
 */
#include "platform/system/Clock.h"

#include <cstdlib>
#include <ctime>

namespace porumeka {

int LocalMinute()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char digits[8] = {};
    std::strftime(digits, sizeof digits, "%M", &local);
    // Read as decimal despite a leading zero: "08" gives 8.
    return std::atoi(digits);
}

} // namespace porumeka
