// Times the connection query in the current network namespace: prints the median, the quartiles and the
// worst time of one query to the kernel, in microseconds, over the given number of queries; with "poll"
// after the count, of one poll, which asks only when a change was heard of; with "plain", of a query that
// reads no byte counters; with "reading", of a poll that reads the counted link's counters and nothing
// else (a checkpoint's). A query reads the counters of the link counted on with its lookups.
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
    const char* mode = argc > 2 ? argv[2] : "";
    const bool polls = std::strcmp(mode, "poll") == 0;
    const bool reading = std::strcmp(mode, "reading") == 0;
    ConnectionQuery query;
    query.setReadsCounters(std::strcmp(mode, "plain") != 0);
    // The link counted on is known, as it is from a stretch's first poll on.
    query.isConnected();
    query.linkSamples(true);
    std::vector<double> times;
    times.reserve(size_t(count));
    bool connected = false;
    for (int i = 0; i < count; ++i) {
        if (!polls && !reading)
            query.forget();
        const auto began = std::chrono::steady_clock::now();
        connected = query.isConnected();
        const QList<LinkSample> samples = query.linkSamples(reading);
        if (reading && (samples.isEmpty() || !samples.constLast().counted)) {
            std::fprintf(stderr, "the counted link was not read\n");
            return 1;
        }
        times.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%s median %.1f us (quartiles %.1f-%.1f), worst %.1f us over %d queries\n",
                connected ? "connected" : "offline", times[times.size() / 2], times[times.size() / 4],
                times[times.size() * 3 / 4], times.back(), count);
    return 0;
}
