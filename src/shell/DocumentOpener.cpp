#include "DocumentOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace {

constexpr char openerName[] = "quelloraOpener";

// The opener and what it starts run in the program's own folder: the current one holds the user's card,
// and a program started there would find it and whatever else lies beside it.
QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace

bool DocumentOpener::open(const QString& target, QWidget* busyWindow)
{
    if (busyWindow)
        busyWindow->setCursor(Qt::WaitCursor);
    // A path of the program's own files is a local file; anything else is an address as it stands, even
    // one that the strict rules of addresses would refuse: the desktop's opener decides what it makes of it.
    const QUrl url
        = QDir::isAbsolutePath(target) ? QUrl::fromLocalFile(target) : QUrl(target, QUrl::TolerantMode);
    // Qt would start the same opener, but in the current folder.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const bool opened = opener.isEmpty()
        ? QDesktopServices::openUrl(url)
        : QProcess::startDetached(opener, {QString::fromLatin1(url.toEncoded())}, programFolder());
    if (busyWindow)
        busyWindow->unsetCursor();
    return opened;
}

bool DocumentOpener::openWatched(const QString& path, QWidget* owner, std::function<void()> notOpened)
{
    // Qt starts the same opener, but only says whether it could start it.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return open(path, owner);
    owner->setCursor(Qt::WaitCursor);
    auto* process = new QProcess(owner);
    process->setObjectName(QLatin1String(openerName));
    process->setProgram(opener);
    process->setWorkingDirectory(programFolder());
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, notOpened](int code, QProcess::ExitStatus status) {
                         // A crash or a kill says nothing of the file; an error status does.
                         if (status == QProcess::NormalExit && code != 0)
                             notOpened();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, notOpened](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             notOpened();
                             process->deleteLater();
                         }
                     });
    process->start();
    process->waitForStarted(1000);
    owner->unsetCursor();
    return true;
}

void DocumentOpener::leaveRunning(QWidget* owner)
{
    for (QProcess* process : owner->findChildren<QProcess*>(QLatin1String(openerName))) {
        process->disconnect();
        // Never deleted: deleting it would kill the opener, and with it perhaps the browser it waits for.
        process->setParent(nullptr);
    }
}
