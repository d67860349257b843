#pragma once

#include "InterfaceBytes.h"

#include <QList>

class QSettings;

// How the operator takes a package's volume: the bytes received and sent, or those received alone; each
// byte, or each started unit of a connection (the way some round a session up to 100 КБ or 1 МБ). The
// default takes every byte either way.
class VolumeRule
{
public:
    static constexpr qint64 maxUnit = 100'000'000;

    bool receivedOnly = false;
    // 0: per byte.
    qint64 unitBytes = 0;

    // The bytes of one counting that the package is charged for, before units.
    qint64 countedBytes(const QList<InterfaceBytes>& moved) const;

    bool operator==(const VolumeRule&) const = default;

    // From the settings file's «package» group; what is missing or out of range keeps its default.
    static VolumeRule read(const QSettings& settings);
    void write(QSettings& settings) const;
};
