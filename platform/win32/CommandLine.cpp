/*
 * Walks the line once with a single index, skipping separators, then gathering an item up to the
 * next unquoted one.
 */
#include "platform/win32/CommandLine.h"

#include "platform/win32/Wide.h"

namespace porumeka {

std::vector<std::string> SplitCommandLine(const std::wstring& commandLine)
{
    std::vector<std::string> items;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    while (i < n) {
        while (i < n && commandLine[i] <= L' ')
            ++i;
        if (i == n)
            break;
        std::wstring item;
        bool quoted = false;
        // A quote may toggle in mid-item: `a" b"c` gives `a bc`. One left open takes in the rest
        // of the line.
        for (; i < n && (quoted || commandLine[i] > L' '); ++i) {
            if (commandLine[i] == L'"')
                quoted = !quoted;
            else
                item += commandLine[i];
        }
        if (!item.empty())
            items.push_back(Utf8(item));
    }
    return items;
}

} // namespace porumeka
