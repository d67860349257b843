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
        // The folder's name is the user's, whatever words it holds.
        m_error = ErrorCause::ofText(m_loader.errorString(), {m_loader.fileName(), m_modulePath});
        return nullptr;
    }
    m_error.clear();
    return factory->createWindow(source, parent);
}
