#pragma once

#include <QByteArray>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

// Both probes report the same two figures the same way, on the first frame:
// the monotonic clock (the parent subtracts its own reading taken just before
// it started the process) and the peak resident set size.
inline qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline void reportFirstFrame()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("first-frame-ns %lld peak-rss-kib %ld\n", static_cast<long long>(monotonicNs()), usage.ru_maxrss);
    std::fflush(stdout);
}
