#pragma once

#include <QtNumeric>

#include <limits>

// Bytes added up for the statistics, by the program's source and by the window alike: a count below zero,
// which only a journal written by hand holds, takes nothing from the others, and a sum beyond what 64 bits
// hold stays at the most they hold rather than wrapping to a figure below zero.
class ByteSum
{
public:
    static qint64 plus(qint64 total, qint64 bytes)
    {
        qint64 sum = 0;
        if (qAddOverflow(qMax<qint64>(0, total), qMax<qint64>(0, bytes), &sum))
            return std::numeric_limits<qint64>::max();
        return sum;
    }
};
