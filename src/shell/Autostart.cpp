#include "Autostart.h"

#include "platform/ErrorCause.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString Autostart::entryPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/org.example.quellora.desktop"));
}

bool Autostart::isEnabled()
{
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : entry.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

QString Autostart::escaped(const QString& text)
{
    QString value;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            value += QLatin1String("\\\\");
            break;
        case '\n':
            value += QLatin1String("\\n");
            break;
        case '\t':
            value += QLatin1String("\\t");
            break;
        case '\r':
            value += QLatin1String("\\r");
            break;
        default:
            value += c;
        }
    }
    // A leading blank would be taken for the blank after the "=".
    if (value.startsWith(QLatin1Char(' ')))
        value.replace(0, 1, QLatin1String("\\s"));
    return value;
}

QString Autostart::execLine(const QString& program)
{
    // One quoted argument: inside the quotes, these four take a backslash; a percent sign is doubled, or
    // the launcher would take "%f" in a folder's name for a file it is to fill in.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    // The escapes of a string value come on top of the quoting.
    return escaped(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

namespace {

QByteArray entryText(const QString& program, const QString& folder)
{
    return QByteArrayLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Квеллора\n"
                             "Comment=Считает время в сети по предоплаченной карте доступа с начала сеанса\n"
                             "Exec=")
        + Autostart::execLine(program).toUtf8() + QByteArrayLiteral("\nPath=")
        + Autostart::escaped(folder).toUtf8()
        + QByteArrayLiteral("\nIcon=quellora\nTerminal=false\nNoDisplay=true\nStartupWMClass=quellora\n"
                            "X-GNOME-Autostart-enabled=true\n");
}

} // namespace

bool Autostart::isWrittenFor(const QString& program, const QString& folder)
{
    QFile entry(entryPath());
    return entry.open(QIODevice::ReadOnly) && entry.readAll() == entryText(program, folder);
}

bool Autostart::setEnabled(bool enabled, const QString& program, const QString& folder, QString* cause)
{
    const QString path = entryPath();
    if (!enabled) {
        QFile entry(path);
        if (!entry.exists() || entry.remove())
            return true;
        if (cause)
            *cause = QCoreApplication::translate("Autostart", "файл %1 не удалось удалить: %2")
                         .arg(path, ErrorCause::ofText(entry.errorString()));
        return false;
    }
    // A name that is not UTF-8 reaches the program with its odd bytes replaced: written so, the entry would
    // name another program, or another folder, and the session would start none or count another card.
    for (const QString& name : {program, folder}) {
        if (name.contains(QChar::ReplacementCharacter)) {
            if (cause)
                *cause = QCoreApplication::translate(
                             "Autostart",
                             "в имени %1 есть байты не в кодировке UTF-8, а файл автозапуска "
                             "может назвать только имя в UTF-8")
                             .arg(name);
            return false;
        }
    }
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile entry(path);
    const QByteArray text = entryText(program, folder);
    if (entry.open(QIODevice::WriteOnly) && entry.write(text) == text.size() && entry.commit())
        return true;
    if (cause)
        *cause = QCoreApplication::translate("Autostart", "файл %1 не удалось записать: %2")
                     .arg(path, ErrorCause::ofText(entry.errorString()));
    return false;
}
