#pragma once

#include <QString>

// Sizes as the user reads and types them: decimal units as operators sell them (1 МБ is 10^6 bytes,
// 1 ГБ 10^9), a decimal comma, at most three figures.
class ByteSize
{
public:
    static constexpr qint64 kilobyte = 1000;
    static constexpr qint64 megabyte = 1000 * kilobyte;
    static constexpr qint64 gigabyte = 1000 * megabyte;

    // «1,23 ГБ», «340 МБ», «0,5 КБ»: in the largest unit of which there is a whole one (КБ below),
    // rounded down, so that a volume left is never shown as more than it is.
    static QString text(qint64 bytes);
    // The bytes of an amount typed in a unit (a decimal comma or point, blanks around it), or -1 when it
    // is no amount, below zero, or more than a 64-bit count holds.
    static qint64 parse(const QString& amount, qint64 unit);
};
