#include "StatisticsLoader.h"

#include "StatisticsFactory.h"
#include "platform/ErrorCause.h"

#include <QCoreApplication>
#include <QDir>

StatisticsLoader::StatisticsLoader(QString modulePath)
    : m_modulePath(std::move(modulePath))
    , m_loader(m_modulePath)
{ }

QString StatisticsLoader::defaultModulePath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("modules/quellora-statistics.so"));
}

QWidget* StatisticsLoader::createWindow(StatisticsSource& source, QWidget* parent)
{
    auto* factory = qobject_cast<StatisticsFactory*>(m_loader.instance());
    if (!factory) {
        // A module that loads and offers no window of this program's (one of an older interface, another
        // program's) leaves Qt nothing to say but "Unknown error".
        // The folder's name is the user's, whatever words it holds.
        m_error = m_loader.isLoaded()
            ? QCoreApplication::translate("StatisticsLoader", "это не модуль статистики: %1")
                  .arg(m_modulePath)
            : ErrorCause::ofText(m_loader.errorString(), {m_loader.fileName(), m_modulePath});
        return nullptr;
    }
    m_error.clear();
    return factory->createWindow(source, parent);
}
