#include "Preferences.h"

#include "UsageStatistics.h"
#include "platform/ErrorCause.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<qint32> sortedLevels(QList<qint32> levels)
{
    std::sort(levels.begin(), levels.end(), std::greater<>());
    return levels;
}

// What the user wrote by hand or an older version left: only a plain "false", "0", "no" or "off" turns
// the notifications off, since a setting that cannot be read must not silence the card's end.
bool readEnabled(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() != QMetaType::QString)
        return true;
    const QString text = value.toString().trimmed().toLower();
    return !(text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no")
             || text == QLatin1String("off"));
}

QVariantList numberList(const QList<qint32>& numbers)
{
    QVariantList list;
    for (const qint32 number : numbers)
        list.append(number);
    return list;
}

bool validInterfaceName(const QByteArray& name)
{
    constexpr qsizetype longest = 15;
    if (name.isEmpty() || name.size() > longest || name == "." || name == "..")
        return false;
    return std::none_of(name.cbegin(), name.cend(),
                        [](char c) { return c == '/' || c == ':' || c == '\0' || QChar::isSpace(uchar(c)); });
}

// The program writes a name as the hex of its bytes, as the kernel's names need not be text; a value
// written by hand (interfaces=wwan0) is the name itself.
QByteArray interfaceName(const QString& value)
{
    const QByteArray text = value.trimmed().toUtf8();
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9A-Fa-f]{2})+$"));
    if (hex.match(value.trimmed()).hasMatch()) {
        const QByteArray bytes = QByteArray::fromHex(text);
        if (validInterfaceName(bytes))
            return bytes;
    }
    return validInterfaceName(text) ? text : QByteArray();
}

// QSettings tells every write that failed as no access, on a full or read-only disk too. A file of about
// its size, made and synced beside it, finds the system's reason; 0 where that one can be written.
int writeFailure(const QString& folder, qint64 size)
{
    QByteArray name = QFile::encodeName(folder + QStringLiteral("/.quellora-XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return errno;
    const QByteArray bytes(size, '\n');
    int error = 0;
    for (qsizetype done = 0; done < bytes.size() && error == 0;) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written > 0)
            done += written;
        else
            error = written < 0 ? errno : ENOSPC;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    ::unlink(name.constData());
    return error;
}

} // namespace

QString Preferences::filePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("quellora/quellora.conf"));
}

Preferences::Stamp Preferences::stampOf(const QString& path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size),
            qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)};
}

void Preferences::load()
{
    *this = Preferences();
    // Taken before the read: a change while it reads is taken for one made after it.
    m_stamp = stampOf(filePath());
    const QFileInfo info(filePath());
    if (!info.exists())
        return;
    if (!info.isFile() || info.size() > maxFileSize) {
        // Read whole, a file of hundreds of megabytes would hold the window and the count up for
        // seconds and take as much memory; a pipe or a device might never end.
        m_mayWrite = false;
        m_problem = QCoreApplication::translate(
                        "Preferences",
                        "Файл настроек %1 не прочитан: он больше %2 МиБ или не является обычным "
                        "файлом. Действуют настройки по умолчанию; файл оставлен как есть.")
                        .arg(filePath())
                        .arg(maxFileSize / (1024 * 1024));
        return;
    }
    auto parsed = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
    // The file is parsed at the first value asked for, and only then is its status known.
    QVariant layoutLine = parsed->value(QStringLiteral("layout"));
    // An editor of another system begins the file with a byte order mark, which QSettings takes for a
    // line that is no setting where a section follows it: what comes after the mark is read instead.
    QTemporaryFile withoutMark;
    if (parsed->status() == QSettings::FormatError) {
        QFile file(filePath());
        const QByteArray mark("\xEF\xBB\xBF");
        if (file.open(QIODevice::ReadOnly) && file.read(mark.size()) == mark && withoutMark.open()
            && withoutMark.write(file.readAll()) >= 0 && withoutMark.flush()) {
            parsed = std::make_unique<QSettings>(withoutMark.fileName(), QSettings::IniFormat);
            layoutLine = parsed->value(QStringLiteral("layout"));
        }
    }
    QSettings& settings = *parsed;
    if (settings.status() != QSettings::NoError || !info.isReadable()) {
        m_mayWrite = false;
        const QString cause = settings.status() == QSettings::FormatError
            ? QCoreApplication::translate("Preferences", "в нём есть строки, которые не являются настройками")
            : ErrorCause::ofErrno(EACCES);
        m_problem = QCoreApplication::translate(
                        "Preferences",
                        "Файл настроек %1 не прочитан: %2. Действуют настройки по умолчанию; файл "
                        "оставлен как есть.")
                        .arg(filePath(), cause);
        return;
    }
    // A file written by hand, with the lines the user wanted and no layout, is of this layout.
    bool numeric = true;
    const int found = layoutLine.isValid() ? layoutLine.toString().trimmed().toInt(&numeric) : layout;
    if (found > layout) {
        // A newer program's: its own to write.
        m_mayWrite = false;
        return;
    }
    if (!numeric || found < 1) {
        m_mayWrite = false;
        m_problem = QCoreApplication::translate(
                        "Preferences",
                        "Файл настроек %1 не прочитан: строка layout=%2 не понятна. Действуют "
                        "настройки по умолчанию; файл оставлен как есть.")
                        .arg(filePath(), layoutLine.toString());
        return;
    }
    for (const QString& key : settings.allKeys())
        m_found.insert(key, settings.value(key));

    QList<qint32> read;
    bool dropped = false;
    // A list of one is kept as a plain value: read as text, every list is a list.
    for (const QString& value : settings.value(QStringLiteral("warnings/levels")).toStringList()) {
        bool ok = false;
        const qint32 seconds = value.trimmed().toInt(&ok);
        if (!ok || seconds <= 0)
            dropped = true;
        else if (!read.contains(seconds) && read.size() < maxLevels)
            read.append(seconds);
    }
    // An empty list is the user's choice of no warnings; a list of nothing but unreadable levels is not.
    if (settings.contains(QStringLiteral("warnings/levels")) && !(dropped && read.isEmpty()))
        levels = sortedLevels(read);
    notificationsEnabled = readEnabled(settings.value(QStringLiteral("notifications/enabled")));
    for (const QString& value : settings.value(QStringLiteral("connection/interfaces")).toStringList()) {
        const QByteArray name = interfaceName(value);
        if (!name.isEmpty() && !chosenInterfaces.contains(name))
            chosenInterfaces.append(name);
    }
    tariff = Tariff::read(settings);
    volumeRule = VolumeRule::read(settings);
    packageLevels = PackageLevels::read(settings);
}

bool Preferences::save(QString* cause)
{
    // A damaged, newer or oversized file is replaced whole by what the user chose now.
    if (!m_mayWrite || !takeInEdits())
        m_found.clear();
    if (!write(true, cause))
        return false;
    m_mayWrite = true;
    m_problem.clear();
    return true;
}

bool Preferences::takeInEdits()
{
    if (stampOf(filePath()) == m_stamp)
        return true;
    // Read as at start: a regular file of at most 1 MiB, of this layout; what the program holds of it
    // otherwise stays as it was read then.
    Preferences now;
    now.load();
    if (!now.m_mayWrite)
        return false;
    m_found = now.m_found;
    m_stamp = now.m_stamp;
    return true;
}

bool Preferences::write(bool everything, QString* cause)
{
    m_found.insert(QStringLiteral("layout"), layout);
    if (everything) {
        m_found.insert(QStringLiteral("warnings/levels"), numberList(sortedLevels(levels)));
        m_found.insert(QStringLiteral("notifications/enabled"), notificationsEnabled);
        // Interface names are the kernel's bytes, of whatever encoding: kept in hex.
        QVariantList names;
        for (const QByteArray& name : chosenInterfaces)
            names.append(QString::fromLatin1(name.toHex()));
        m_found.insert(QStringLiteral("connection/interfaces"), names);
    }
    m_found.insert(m_kept);

    const QFileInfo info(filePath());
    QDir().mkpath(info.path());
    // The user's own link (settings kept with their other dotfiles) stays a link.
    const QString target = info.isSymLink() ? info.symLinkTarget() : filePath();
    const QString fresh = target + QStringLiteral(".new");
    QFile::remove(fresh);
    QSettings::Status status;
    {
        // A file that does not exist yet: QSettings has nothing to read before it writes.
        QSettings settings(fresh, QSettings::IniFormat);
        for (auto it = m_found.cbegin(); it != m_found.cend(); ++it)
            settings.setValue(it.key(), it.value());
        if (everything) {
            tariff.write(settings);
            volumeRule.write(settings);
            packageLevels.write(settings);
        }
        settings.sync();
        status = settings.status();
    }
    const bool renamed = status == QSettings::NoError
        && std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) == 0;
    if (renamed) {
        m_stamp = stampOf(filePath());
        return true;
    }
    int error = errno;
    QFile::remove(fresh);
    if (!cause)
        return false;
    if (status != QSettings::NoError)
        // What the program writes, not the oversized file it may be replacing.
        error
            = writeFailure(QFileInfo(target).path(), std::min(QFileInfo(target).size(), maxFileSize) + 4096);
    *cause = error == 0
        ? QCoreApplication::translate("Preferences", "файл %1 не удалось записать").arg(filePath())
        : QCoreApplication::translate("Preferences", "файл %1 не удалось записать: %2")
              .arg(filePath(), ErrorCause::ofErrno(error));
    return false;
}

void Preferences::writeKept()
{
    if (m_mayWrite && takeInEdits())
        write(false, nullptr);
}

QString Preferences::levelText(qint32 seconds)
{
    return UsageStatistics::durationText(seconds);
}

qint32 Preferences::parseLevel(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,4}):([0-5]\\d):([0-5]\\d)\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return -1;
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}
