#pragma once

#include <QString>

// What /proc tells about a running process at one moment.
struct ProcessProbe
{
    bool valid = false;
    qint64 rssKiB = 0;     // resident memory, all of it
    qint64 rssAnonKiB = 0; // of it, heap and other anonymous memory
    double cpuSeconds = 0; // user and system time of all its threads
    int descriptors = 0;
    int threads = 0;

    static ProcessProbe read(qint64 pid);
};
