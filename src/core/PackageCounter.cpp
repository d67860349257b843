/*
 * Moves a package from running to ended as bytes and clock readings come in. countBytes() asks
 * checkValidity() first, then takes the meter's charge off the volume. The end kept in the package
 * is the shared state: once it is set, both return None, which is how an end is told once. Each
 * change of package, end or volume left also ends the meter's connection.
 */
#include "PackageCounter.h"

void PackageCounter::setPackage(const Package& package)
{
    m_package = package;
    m_meter.endConnection();
}

Package::End PackageCounter::countBytes(const QDateTime& now, const QList<InterfaceBytes>& moved)
{
    // Bytes that came after the validity's end are none of the package's to take.
    if (checkValidity(now) != Package::End::None)
        return Package::End::Expired;
    // An end found in an earlier call gets here too, since checkValidity() answers None for it.
    if (isEnded() || !m_package.hasVolume())
        return Package::End::None;
    m_package.volumeLeft -= m_meter.charge(m_meter.rule().countedBytes(moved), m_package.volumeLeft);
    if (m_package.volumeLeft > 0)
        return Package::End::None;
    // Brings a charge larger than what was left back to exactly zero.
    m_package.volumeLeft = 0;
    m_package.end = Package::End::VolumeUsed;
    m_package.endedAt = now;
    m_meter.endConnection();
    return m_package.end;
}

Package::End PackageCounter::checkValidity(const QDateTime& now)
{
    // A package already ended by its volume stays so and does not turn into an expired one later.
    if (isEnded() || !m_package.hasValidity())
        return Package::End::None;
    const QDateTime until = m_package.validUntil();
    if (now < until)
        return Package::End::None;
    m_package.end = Package::End::Expired;
    // Found late (offline, or at a later start), it still ended when the date passed.
    m_package.endedAt = until;
    m_meter.endConnection();
    return m_package.end;
}

Package::End PackageCounter::correctVolumeLeft(const QDateTime& now, qint64 left)
{
    if (!m_package.hasVolume())
        return Package::End::None;
    m_package.volumeLeft = qMax<qint64>(0, left);
    m_meter.endConnection();
    // Only an end by volume is taken back. An expired package keeps its end and just gets the new
    // figure. The return is None here as well, so a caller learns of the revival from isEnded().
    if (m_package.end == Package::End::VolumeUsed && m_package.volumeLeft > 0) {
        m_package.end = Package::End::None;
        m_package.endedAt = QDateTime();
    } else if (m_package.end == Package::End::None && m_package.volumeLeft == 0) {
        m_package.end = Package::End::VolumeUsed;
        m_package.endedAt = now;
        return m_package.end;
    }
    return Package::End::None;
}
