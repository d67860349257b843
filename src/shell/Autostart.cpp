#include "Autostart.h"

#include "platform/ErrorCause.h"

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

QString Autostart::execLine(const QString& program)
{
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // A desktop entry's own escape of the backslash comes on top of the quoting.
    quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool Autostart::setEnabled(bool enabled, const QString& program, QString* cause)
{
    const QString path = entryPath();
    if (!enabled) {
        QFile entry(path);
        if (!entry.exists() || entry.remove())
            return true;
        if (cause)
            *cause = QStringLiteral("файл %1 не удалось удалить: %2")
                         .arg(path, ErrorCause::ofText(entry.errorString()));
        return false;
    }
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile entry(path);
    const QByteArray text
        = QByteArrayLiteral("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Квеллора\n"
                            "Comment=Считает время в сети по предоплаченной карте доступа с начала сеанса\n"
                            "Exec=")
        + execLine(program).toUtf8()
        + QByteArrayLiteral("\nIcon=quellora\nTerminal=false\nNoDisplay=true\nStartupWMClass=quellora\n"
                            "X-GNOME-Autostart-enabled=true\n");
    if (entry.open(QIODevice::WriteOnly) && entry.write(text) == text.size() && entry.commit())
        return true;
    if (cause)
        *cause = QStringLiteral("файл %1 не удалось записать: %2")
                     .arg(path, ErrorCause::ofText(entry.errorString()));
    return false;
}
