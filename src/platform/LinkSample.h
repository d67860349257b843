#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the kernel said of one link's 64-bit byte counters, and on what occasion.
struct LinkSample
{
    enum class Kind {
        // Read by the connection's own request.
        Reading,
        // A notice of a link that came into this network namespace: just made, or moved in from another.
        Appeared,
        // A notice of a change of a link already here: a rename, its flags, its carrier.
        Changed,
        // A notice of a link that left: deleted, or moved to another namespace; its counters as it went.
        Gone,
        // Notices were lost (a full buffer, a socket opened anew): what was last heard of any link may be
        // old.
        NoticesLost,
    };
    Kind kind = Kind::Reading;
    int index = 0;
    QByteArray name;
    // Whether the kernel sent the counters; a notice without them tells only that the link changed.
    bool hasCounters = false;
    quint64 received = 0;
    quint64 sent = 0;
    // A reading of the link the connection counts on, as the same exchange found it.
    bool counted = false;

    friend bool operator==(const LinkSample&, const LinkSample&) = default;
};
