// The local clock on Windows.
#include "platform/system/Clock.h"

#include <windows.h>

namespace porumeka {

int LocalMinute()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now.wMinute;
}

} // namespace porumeka
