/*
 * Converts the package between its file and memory, with two readings of the same text. parse() is
 * lenient and takes what it can, for read(); problemOf() is strict and names the first thing
 * wrong, for look(). bytesOf() writes the lines both of them read, so a new name has to be added
 * to bytesOf(), parse() and readsAs() together. write() replaces the file with those lines, or
 * removes it for a package that is not set.
 */
#include "PackageFile.h"

#include "statefile/FileReplacer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QByteArray heading = "# Квеллора: пакет\n";

// Text that is no number, a negative one and one too large for 64 bits all come out as 0, which
// for a volume means none bought.
qint64 countOf(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

bool isCount(const QByteArray& text)
{
    bool ok = false;
    // toLongLong() gives 0 on failure, which would pass the comparison, so ok is asked too, after
    // the call has set it. A leading plus is a number to Qt but not something the program writes.
    return !text.isEmpty() && text.toLongLong(&ok) >= 0 && ok && text.front() != '+';
}

// Whether a value of a known name reads as the program would write it; names of no package are none.
bool readsAs(const QByteArray& name, const QByteArray& value)
{
    if (name == "volume" || name == "left" || name == "paidAhead")
        return isCount(value);
    if (name == "until")
        return QDate::fromString(QString::fromLatin1(value), Qt::ISODate).isValid();
    if (name == "untilTime")
        return QTime::fromString(QString::fromLatin1(value), QStringLiteral("HH:mm")).isValid();
    // parse() takes anything but "true" as false, so "True" would quietly switch the setting off;
    // here it is refused.
    if (name == "timeUnlimited")
        return value == "true" || value == "false";
    if (name == "end")
        return value == "none" || value == "volume" || value == "expired";
    if (name == "endedAt")
        return QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate).isValid();
    // These two take any value. An unknown name is refused, so a misspelt "volum=5" is reported,
    // where parse() would pass over it.
    return name == "key" || name == "told";
}

} // namespace

QString PackageFile::filePath()
{
    // The generic location carries no program name, so the program's own folder is part of the
    // path here.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quellora/package"));
}

PackageFile::Contents PackageFile::read()
{
    const QFileInfo info(filePath());
    // A pipe or a device might never end; a huge file is no file of ours.
    QByteArray bytes;
    // Either failure gives empty contents, the same as no file at all.
    if (!info.isFile() || !FileReplacer::read(QFile::encodeName(info.filePath()), bytes, maxFileSize))
        return {};
    return parse(bytes);
}

PackageFile::OnDisk PackageFile::look()
{
    const QFileInfo info(filePath());
    OnDisk disk;
    // exists() follows a link, so one whose target is gone would count as no file; asking for the
    // link itself keeps it in sight, and it is then reported as not a regular file.
    disk.exists = info.exists() || info.isSymLink();
    if (!disk.exists)
        return disk;
    // The order matters: the kind and the size are asked before anything is read, and the bytes
    // are measured again afterwards because the file may have grown in between.
    if (!info.isFile())
        disk.problem = QCoreApplication::translate("PackageFile", "это не обычный файл");
    else if (info.size() > maxFileSize)
        disk.problem = QCoreApplication::translate("PackageFile", "он больше %1 КБ").arg(maxFileSize / 1024);
    else if (!FileReplacer::read(QFile::encodeName(info.filePath()), disk.bytes))
        disk.problem = QCoreApplication::translate("PackageFile", "он не читается");
    else if (disk.bytes.size() > maxFileSize)
        disk.problem = QCoreApplication::translate("PackageFile", "он больше %1 КБ").arg(maxFileSize / 1024);
    else
        disk.problem = problemOf(disk.bytes);
    // Bytes with another problem, such as a line that does not read, stay in the result; only
    // those over the size limit are dropped.
    if (!disk.problem.isEmpty() && disk.bytes.size() > maxFileSize)
        disk.bytes.clear();
    return disk;
}

QString PackageFile::problemOf(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QCoreApplication::translate("PackageFile", "он пуст");
    // A zero byte is valid UTF-8, so it has to be looked for separately.
    if (bytes.contains('\0') || !QUtf8StringView(bytes).isValidUtf8())
        return QCoreApplication::translate("PackageFile", "в нём не текст");
    // The program ends every line it writes, and so do editors: a file cut short is one still written.
    if (!bytes.endsWith('\n'))
        return QCoreApplication::translate("PackageFile", "его последняя строка не закончена");
    // The closing line break gives one empty piece at the end, which the loop skips like any blank
    // line.
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype number = 0; number < lines.size(); ++number) {
        // Trimming also takes off the carriage return of files saved with Windows line ends.
        const QByteArray line = lines.at(number).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype equals = line.indexOf('=');
        // Skipped lines are counted too, so the number is the one an editor shows.
        if (equals < 0 || !readsAs(line.left(equals).trimmed(), line.mid(equals + 1).trimmed()))
            return QCoreApplication::translate("PackageFile", "строка %1 не читается").arg(number + 1);
    }
    // Every line may read well and still make no package, as "volume=0" alone does.
    if (!parse(bytes).package.isSet())
        return QCoreApplication::translate("PackageFile", "в нём нет ни объёма, ни срока");
    return QString();
}

PackageFile::Contents PackageFile::parse(const QByteArray& bytes)
{
    Contents contents;
    Package& package = contents.package;
    QByteArray end;
    bool leftGiven = false;
    // When a name comes twice the later line wins, except for "told", whose keys add up.
    for (const QByteArray& line : bytes.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (line.startsWith('#') || equals < 0)
            continue;
        const QByteArray name = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (name == "volume") {
            package.volume = countOf(value);
        } else if (name == "left") {
            package.volumeLeft = countOf(value);
            // Tells "left=0" from no such line: "volume=1000" alone gives a full 1000 left, while
            // with "left=0" nothing is left.
            leftGiven = true;
        } else if (name == "until") {
            package.validDate = QDate::fromString(QString::fromLatin1(value), Qt::ISODate);
        } else if (name == "untilTime") {
            package.validTime = QTime::fromString(QString::fromLatin1(value), QStringLiteral("HH:mm"));
            package.hasValidTime = package.validTime.isValid();
        } else if (name == "timeUnlimited") {
            package.timeUnlimited = value == "true";
        } else if (name == "key") {
            package.key = QString::fromUtf8(value);
        } else if (name == "end") {
            // Kept as text until all lines are read, since whether it fits depends on volume, left
            // and until, which may come after it.
            end = value;
        } else if (name == "endedAt") {
            const QDateTime moment = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
            package.endedAt = moment.isValid() ? moment.toLocalTime() : QDateTime();
        } else if (name == "told") {
            for (const QByteArray& key : value.split(',')) {
                if (!key.trimmed().isEmpty())
                    contents.told.append(QString::fromUtf8(key.trimmed()));
            }
        } else if (name == "paidAhead") {
            // A larger figure is cut to the limit, not refused.
            contents.paidAhead = qMin<qint64>(countOf(value), 100'000'000);
        }
    }
    if (!package.hasVolume())
        package.volumeLeft = 0;
    else if (!leftGiven)
        package.volumeLeft = package.volume;
    // A time without a date is dropped together with its flag, so that no leftover makes two
    // packages of the same terms compare as different.
    if (!package.hasValidity())
        package.hasValidTime = false;
    if (!package.hasValidTime)
        package.validTime = QTime();
    // An end the package cannot have had is a hand's slip, not an end.
    if (end == "volume" && package.hasVolume() && package.volumeLeft == 0)
        package.end = Package::End::VolumeUsed;
    else if (end == "expired" && package.hasValidity())
        package.end = Package::End::Expired;
    // A moment of ending means nothing without an end, so it goes when the end was refused above:
    // "end=volume" with "left=5" loses both.
    if (package.end == Package::End::None)
        package.endedAt = QDateTime();
    // The warnings told and the bytes paid ahead belong to the package and go with it.
    if (!package.isSet())
        return {};
    return contents;
}

QByteArray PackageFile::bytesOf(const Contents& contents)
{
    const Package& package = contents.package;
    QByteArray bytes = heading;
    bytes += "volume=" + QByteArray::number(package.volume) + '\n';
    bytes += "left=" + QByteArray::number(package.volumeLeft) + '\n';
    if (package.hasValidity()) {
        bytes += "until=" + package.validDate.toString(Qt::ISODate).toLatin1() + '\n';
        // Only hours and minutes are kept; seconds in the time would not come back on reading.
        if (package.hasValidTime && package.validTime.isValid())
            bytes += "untilTime=" + package.validTime.toString(QStringLiteral("HH:mm")).toLatin1() + '\n';
    }
    bytes += QByteArray("timeUnlimited=") + (package.timeUnlimited ? "true" : "false") + '\n';
    // A key of line breaks would make lines of its own.
    QString key = package.key;
    key.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    bytes += "key=" + key.toUtf8() + '\n';
    bytes += QByteArray("end=") + Package::endName(package.end) + '\n';
    // Written in UTC, so that a change of time zone or of summer time between runs does not shift
    // the moment; parse() turns it back to local time. Milliseconds are dropped, so contents read
    // back can differ from those written by less than a second.
    if (package.endedAt.isValid())
        bytes += "endedAt=" + package.endedAt.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    if (!contents.told.isEmpty())
        bytes += "told=" + contents.told.join(QLatin1Char(',')).toUtf8() + '\n';
    if (contents.paidAhead > 0)
        bytes += "paidAhead=" + QByteArray::number(contents.paidAhead) + '\n';
    return bytes;
}

bool PackageFile::write(const Contents& contents, QString* cause, const QByteArray& onlyOver, bool* foreign)
{
    // Set before anything else, so that it is defined on each way out.
    if (foreign)
        *foreign = false;
    const QString path = filePath();
    if (!contents.package.isSet()) {
        // A file that is not there counts as removed, so clearing twice succeeds.
        if (!QFileInfo::exists(path) || QFile::remove(path))
            return true;
        if (cause)
            *cause = QCoreApplication::translate("PackageFile", "не удалось удалить %1").arg(path);
        return false;
    }
    // On a first run the folder may not exist yet; mkpath() does no harm where it does.
    QDir().mkpath(QFileInfo(path).path());
    const FileReplacer::Result result
        = FileReplacer::replace(QFile::encodeName(path), bytesOf(contents), onlyOver);
    if (cause)
        *cause = result.cause;
    // A file holding other bytes also makes the return value false; foreign is what tells it from
    // a write that failed.
    if (foreign)
        *foreign = result.status == FileReplacer::Status::Foreign;
    return result.status == FileReplacer::Status::Replaced;
}
