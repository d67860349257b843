#include "PackageKeeper.h"

#include "AccountContext.h"
#include "CardMemory.h"
#include "Clock.h"
#include "JournalRecorder.h"
#include "Notices.h"
#include "PackageCaption.h"
#include "PackageFile.h"
#include "Preferences.h"

#include <QCoreApplication>

#include <cstdio>

PackageKeeper::PackageKeeper(AccountContext& account, JournalRecorder& recorder, Clock& clock)
    : m_account(account)
    , m_recorder(recorder)
    , m_clock(clock)
{ }

namespace {

bool sameTerms(const Package& one, const Package& other)
{
    return one.volume == other.volume && one.validDate == other.validDate
        && one.hasValidTime == other.hasValidTime && one.validTime == other.validTime
        && one.timeUnlimited == other.timeUnlimited;
}

} // namespace

void PackageKeeper::load()
{
    m_known = PackageFile::look();
    const PackageFile::Contents contents = PackageFile::read();
    m_base = contents;
    m_removedByHand = Package();
    m_fileUnread = false;
    m_unreadTold = false;
    // A unit paid before the program last ended is not taken as paid: whether the operator's connection
    // went on meanwhile is not known, and a unit taken twice shows less volume than there is, never more.
    m_counter.setPackage(contents.package);
    m_warnings.setPackage(contents.package.key, contents.told);
}

void PackageKeeper::takeSettings()
{
    const Preferences& preferences = m_account.preferences();
    m_counter.meter().setRule(preferences.volumeRule);
    m_warnings.setLevels(preferences.packageLevels);
}

void PackageKeeper::setPackage(const Package& terms, const QDateTime& now)
{
    // The menu's package is the user's last word: a file they left unreadable gives way to it.
    m_fileUnread = false;
    m_unreadTold = false;
    m_removedByHand = Package();
    m_menuWrites = true;
    if (terms.isSet() || package().isSet())
        apply(terms, std::nullopt, now);
    else
        write();
    m_menuWrites = false;
}

PackageKeeper::FileChange PackageKeeper::checkFile(const QDateTime& now)
{
    const PackageFile::OnDisk disk = PackageFile::look();
    if (disk == m_known)
        return m_fileUnread ? FileChange::Unread : FileChange::None;
    if (!disk.problem.isEmpty()) {
        m_known = disk;
        m_fileUnread = true;
        if (!m_unreadTold) {
            m_unreadTold = true;
            m_account.notify(Notices::packageFileUnread(PackageFile::filePath(), disk.problem));
        }
        return FileChange::Unread;
    }
    m_known = disk;
    m_fileUnread = false;
    m_unreadTold = false;
    if (!disk.exists) {
        if (!package().isSet())
            return FileChange::None;
        m_removedByHand = package();
        apply(Package(), std::nullopt, now);
        return FileChange::Taken;
    }
    const Package hand = PackageFile::parse(disk.bytes).package;
    // The file as the program wrote it last is the hand's starting point: what differs from it is theirs.
    const Package& base = m_base.package;
    const bool leftAsWritten = hand.volumeLeft == base.volumeLeft;
    if (package().isSet() && sameTerms(hand, base) && leftAsWritten) {
        // Only the program's own lines were touched, the key among them (or the file came back as it
        // was): it writes them anew.
        write();
        return FileChange::None;
    }
    // The file's figures are the package. Where its volume left is still the one the program wrote, the
    // run's bytes counted since belong to it, whatever else the hand changed, whether the package goes on
    // or its file was removed meanwhile and is now put back (the same file: its key tells); one the hand
    // wrote is the volume left now, those bytes in it.
    const Package& held = package().isSet() ? package() : m_removedByHand;
    const bool sameFile = package().isSet() || hand.key == base.key;
    qint64 left = hand.volumeLeft;
    if (leftAsWritten && sameFile && held.key == base.key && held.end == Package::End::None)
        left = held.volumeLeft;
    m_removedByHand = Package();
    apply(hand, left, now);
    return FileChange::Taken;
}

void PackageKeeper::apply(const Package& terms, std::optional<qint64> left, const QDateTime& now)
{
    const Package before = package();
    takeSettings();
    Package next;
    if (terms.isSet()) {
        next.volume = qMax<qint64>(0, terms.volume);
        next.validDate = terms.validDate;
        next.hasValidTime = terms.hasValidity() && terms.hasValidTime && terms.validTime.isValid();
        next.validTime = next.hasValidTime ? terms.validTime : QTime();
        // Without a volume the time is all there is: it cannot be without a limit.
        next.timeUnlimited = terms.timeUnlimited && next.hasVolume();
        // The terms edited on a package that goes on keep what it has used; after an end they are a
        // package bought anew.
        const bool edited = before.isSet() && before.end == Package::End::None;
        if (left && next.hasVolume())
            next.volumeLeft = qMax<qint64>(0, *left);
        else
            next.volumeLeft = edited && before.volume == next.volume ? before.volumeLeft : next.volume;
        next.key = QString::number(now.toMSecsSinceEpoch());
    }
    m_counter.setPackage(next);
    m_warnings.packageSet(next, now);
    m_recorder.packageEvent({now, PackageEvent::Kind::Set, next, m_account.cardMemory().cardKey()});
    // A volume kept at nothing is ended as it is set; a validity cannot have passed (the dialog does not
    // take one), but a clock set back may make it so.
    if (next.hasVolume() && next.volumeLeft == 0) {
        m_counter.correctVolumeLeft(now, 0);
        ended(Package::End::VolumeUsed);
        return;
    }
    endAt(now);
    write();
}

void PackageKeeper::correctVolumeLeft(qint64 left, const QDateTime& now)
{
    if (!package().hasVolume())
        return;
    takeSettings();
    const qint64 from = package().volumeLeft;
    const Package::End end = m_counter.correctVolumeLeft(now, left);
    m_warnings.volumeCorrected(package());
    m_recorder.volumeCorrected(now, from, package().volumeLeft, package().key);
    if (end != Package::End::None)
        ended(end);
    else
        write();
}

Package::End PackageKeeper::endAt(const QDateTime& now)
{
    const Package::End found = m_counter.checkValidity(now);
    if (found != Package::End::None)
        ended(found);
    return package().end;
}

bool PackageKeeper::countsWithoutCard() const
{
    return package().timeUnlimited && package().hasVolume() && !m_counter.isEnded();
}

QString PackageKeeper::captionPart(const QDate& today) const
{
    return PackageCaption::part(package(), today);
}

void PackageKeeper::started()
{
    takeSettings();
    // A level of days passed while the program was away is told now, online or not.
    if (package().hasValidity() && !m_counter.isEnded())
        tellDue(m_clock.now());
}

void PackageKeeper::secondCounted(const QDateTime& now, qint64, qint64)
{
    if (package().hasValidity())
        tellDue(now);
}

void PackageKeeper::bytesCounted(const QDateTime& now, const QList<InterfaceBytes>& moved)
{
    if (!package().isSet())
        return;
    takeSettings();
    const Package::End end = m_counter.countBytes(now, moved);
    if (end != Package::End::None)
        ended(end);
    else if (package().hasVolume())
        tellDue(now);
}

void PackageKeeper::connectionLost()
{
    m_counter.connectionLost();
}

void PackageKeeper::saved()
{
    write();
}

void PackageKeeper::ended(Package::End end)
{
    m_account.notify(Notices::packageEnded(end));
    m_recorder.packageEvent(
        {package().endedAt, PackageEvent::Kind::Ended, package(), m_account.cardMemory().cardKey()});
    write();
}

void PackageKeeper::tellDue(const QDateTime& now)
{
    const QList<Notice> due = m_warnings.due(package(), now);
    for (const Notice& notice : due)
        m_account.notify(notice);
    // What was told stays told across a restart that comes before the next save.
    if (!due.isEmpty())
        write();
}

void PackageKeeper::write()
{
    if (!m_menuWrites && (m_fileUnread || PackageFile::look() != m_known))
        return;
    const PackageFile::Contents contents {package(), m_warnings.told(), 0};
    QString cause;
    // A hand's edit may land between the look above and the file's replacement: the file is replaced only
    // over what the program knows of it, and an edit come meanwhile waits for the watch, as any other.
    const QByteArray over = !m_menuWrites && m_known.exists ? m_known.bytes : QByteArray();
    bool foreign = false;
    const bool written = PackageFile::write(contents, &cause, over, &foreign);
    if (foreign)
        return;
    if (written) {
        m_known = contents.package.isSet() ? PackageFile::OnDisk {true, PackageFile::bytesOf(contents), {}}
                                           : PackageFile::OnDisk {};
        if (contents.package.isSet())
            m_base = contents;
    } else {
        // What is there now is no hand's edit, but what the failed write left.
        m_known = PackageFile::look();
    }
    if (!written)
        std::fprintf(
            stderr, "%s",
            qPrintable(QCoreApplication::translate("PackageKeeper", "quellora: файл %1 не записан: %2.\n")
                           .arg(PackageFile::filePath(), cause)));
}
