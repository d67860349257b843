// Times the connection query in the current network namespace: prints the median, the quartiles and the
// worst time of one query to the kernel, in microseconds, over the given number of queries; with "poll"
// after the count, of one poll, which asks only when a change was heard of.
#include "platform/ConnectionQuery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char* argv[])
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const bool polls = argc > 2 && std::strcmp(argv[2], "poll") == 0;
    ConnectionQuery query;
    std::vector<double> times;
    times.reserve(size_t(count));
    bool connected = false;
    for (int i = 0; i < count; ++i) {
        if (!polls)
            query.forget();
        const auto began = std::chrono::steady_clock::now();
        connected = query.isConnected();
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%s median %.1f us (quartiles %.1f-%.1f), worst %.1f us over %d queries\n",
                connected ? "connected" : "offline", times[times.size() / 2], times[times.size() / 4],
                times[times.size() * 3 / 4], times.back(), count);
    return 0;
}
