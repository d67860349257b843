#pragma once

#include <QPluginLoader>
#include <QString>

class QWidget;
class StatisticsSource;

// Opens the statistics module, with Qt Charts, the first time the user asks for the statistics, and makes
// its window over the program's source. A module that cannot be loaded says why, and nothing else changes.
class StatisticsLoader
{
public:
    explicit StatisticsLoader(QString modulePath = defaultModulePath());

    // The module's file in the folder "modules" beside the executable.
    static QString defaultModulePath();

    // The window, owned by parent, over source, which outlives it; null where the module could not be
    // loaded.
    QWidget* createWindow(StatisticsSource& source, QWidget* parent);
    // Why the module could not be loaded, in Russian, once it was tried.
    QString errorString() const { return m_error; }

private:
    QString m_modulePath;
    QPluginLoader m_loader;
    QString m_error;
};
