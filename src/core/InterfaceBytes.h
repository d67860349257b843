#pragma once

#include <QByteArray>
#include <QtGlobal>

// Bytes one interface moved, as the kernel's 64-bit counters tell them: over a span of time (what a poll
// counted), or in sum (what a stretch or a day holds).
struct InterfaceBytes
{
    // The kernel's name of the interface, whatever its encoding.
    QByteArray interface;
    qint64 received = 0;
    qint64 sent = 0;

    friend bool operator==(const InterfaceBytes&, const InterfaceBytes&) = default;
};
