#pragma once

#include <QString>

// Bytes as the statistics window writes them: in байт, КБ, МБ or ГБ, decimal (1 МБ = 10^6 байт), with
// one decimal place after a comma and the thousands set apart, so that a sum of years of bytes stays
// readable in ГБ.
class ByteText
{
public:
    static QString text(qint64 bytes);
    // What the units mean, for the window to say so.
    static QString unitsExplanation();
};
