#include "PendingJournalRows.h"

#include "statefile/FileReplacer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QByteArray heading = "# Квеллора: строки журнала, которые он ещё не принял\n";

// A field of text may hold anything: escaped, it holds no tab and no line break.
QByteArray field(const QString& text)
{
    return text.toUtf8().toPercentEncoding();
}

QString textOf(const QByteArray& bytes)
{
    // A field of nothing was a text of none (no card yet, a package cleared): read back as none, it goes
    // into the journal as the run would have written it, and is found there as such.
    if (bytes.isEmpty())
        return QString();
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

QByteArray momentField(const QDateTime& moment)
{
    return moment.isValid() ? moment.toUTC().toString(Qt::ISODate).toLatin1() : QByteArray("-");
}

QDateTime momentOf(const QByteArray& bytes)
{
    const QDateTime moment = QDateTime::fromString(QString::fromLatin1(bytes), Qt::ISODate);
    return moment.isValid() ? moment.toLocalTime() : QDateTime();
}

} // namespace

QString PendingJournalRows::filePath()
{
    // Qt names the state folder only from 6.7 on: here it is found as the XDG base directories name it.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::home().filePath(QStringLiteral(".local/state"));
    return QDir(state).filePath(QStringLiteral("quellora/journal-pending"));
}

PendingJournalRows::Rows PendingJournalRows::read()
{
    const QFileInfo info(filePath());
    // A pipe or a device might never end; a huge file is no file of ours.
    QByteArray bytes;
    if (!info.isFile() || !FileReplacer::read(QFile::encodeName(info.filePath()), bytes, maxFileSize))
        return {};
    return parse(bytes);
}

bool PendingJournalRows::write(const Rows& rows)
{
    const QString path = filePath();
    if (rows.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    return FileReplacer::replace(QFile::encodeName(path), bytesOf(rows)).status
        == FileReplacer::Status::Replaced;
}

QByteArray PendingJournalRows::bytesOf(const Rows& rows)
{
    QByteArray bytes = heading;
    for (const BalanceCorrection& correction : rows.corrections) {
        const bool volume = correction.kind == BalanceCorrection::Kind::Volume;
        bytes += QByteArray("correction\t") + momentField(correction.at) + '\t'
            + QByteArray::number(correction.from) + '\t' + QByteArray::number(correction.to) + '\t'
            + (volume ? "volume" : "time") + '\t' + field(correction.card) + '\t' + field(correction.package)
            + '\n';
    }
    for (const PackageEvent& event : rows.packageEvents) {
        const Package& package = event.package;
        bytes += QByteArray("package\t") + momentField(event.at) + '\t'
            + (event.kind == PackageEvent::Kind::Ended ? "ended" : "set") + '\t'
            + QByteArray::number(package.volume) + '\t' + QByteArray::number(package.volumeLeft) + '\t'
            + (package.validDate.isValid() ? package.validDate.toString(Qt::ISODate).toLatin1() : "-") + '\t'
            + (package.hasValidTime && package.validTime.isValid()
                   ? package.validTime.toString(QStringLiteral("HH:mm")).toLatin1()
                   : "-")
            + '\t' + (package.timeUnlimited ? "1" : "0") + '\t' + field(package.key) + '\t'
            + QByteArray(Package::endName(package.end)) + '\t' + momentField(package.endedAt) + '\t'
            + field(event.card) + '\n';
    }
    return bytes;
}

PendingJournalRows::Rows PendingJournalRows::parse(const QByteArray& bytes)
{
    Rows rows;
    // The file is written whole, each line ended: what follows the last line break is a line cut short,
    // whose last field (a key) may have lost its end.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    for (QByteArray line : std::as_const(lines)) {
        // A field's own returns are escaped: one that ends a line is an editor's of another system.
        if (line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> fields = line.split('\t');
        bool ok = true;
        const auto number = [&ok](const QByteArray& text) {
            bool read = false;
            const qint64 value = text.toLongLong(&read);
            ok = ok && read;
            return value;
        };
        if (fields.size() == 7 && fields.at(0) == "correction") {
            BalanceCorrection correction;
            correction.at = momentOf(fields.at(1));
            correction.from = number(fields.at(2));
            correction.to = number(fields.at(3));
            correction.kind
                = fields.at(4) == "volume" ? BalanceCorrection::Kind::Volume : BalanceCorrection::Kind::Time;
            correction.card = textOf(fields.at(5));
            correction.package = textOf(fields.at(6));
            if (ok && correction.at.isValid() && (fields.at(4) == "volume" || fields.at(4) == "time"))
                rows.corrections.append(correction);
        } else if (fields.size() == 12 && fields.at(0) == "package") {
            PackageEvent event;
            event.at = momentOf(fields.at(1));
            event.kind = fields.at(2) == "ended" ? PackageEvent::Kind::Ended : PackageEvent::Kind::Set;
            Package& package = event.package;
            package.volume = number(fields.at(3));
            package.volumeLeft = number(fields.at(4));
            package.validDate = QDate::fromString(QString::fromLatin1(fields.at(5)), Qt::ISODate);
            package.validTime = QTime::fromString(QString::fromLatin1(fields.at(6)), QStringLiteral("HH:mm"));
            package.hasValidTime = package.validTime.isValid();
            package.timeUnlimited = fields.at(7) == "1";
            package.key = textOf(fields.at(8));
            package.end = Package::endNamed(fields.at(9));
            package.endedAt = momentOf(fields.at(10));
            event.card = textOf(fields.at(11));
            if (ok && event.at.isValid())
                rows.packageEvents.append(event);
        }
    }
    return rows;
}
