#pragma once

#include "Package.h"
#include "VolumeMeter.h"

// A package kept up to date from the bytes the account counts and the clock: the volume taken off by the
// rule, the end found the moment it comes (the volume gone within a counting, the validity passed online,
// or found at the next start), each end told once, and the volume left set from the operator's figure.
// It knows nothing of the card, the window or the files.
class PackageCounter
{
public:
    void setPackage(const Package& package);
    const Package& package() const { return m_package; }
    VolumeMeter& meter() { return m_meter; }

    // Bytes moved while online at now: what they cost the volume is taken off it. The end it brings
    // about, or None when it was already over or goes on.
    Package::End countBytes(const QDateTime& now, const QList<InterfaceBytes>& moved);
    // The clock at now, at start or at any poll: Expired once the validity has passed, None otherwise
    // and once it was told.
    Package::End checkValidity(const QDateTime& now);
    void connectionLost() { m_meter.endConnection(); }
    // The volume left as the operator reports it, at now: a volume used up comes back where it is above
    // zero, and one set to zero ends (the end it brings about, as countBytes()).
    Package::End correctVolumeLeft(const QDateTime& now, qint64 left);

    // Whether counting stops for the package: its end is the card's.
    bool isEnded() const { return m_package.end != Package::End::None; }

private:
    Package m_package;
    VolumeMeter m_meter;
};
