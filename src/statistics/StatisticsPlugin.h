/*
 * Gives QPluginLoader a root object that qobject_cast can turn into StatisticsFactory, which works
 * only through Q_INTERFACES.
 */
#pragma once

#include "StatisticsFactory.h"

#include <QObject>

// The entry of the statistics module.
class StatisticsPlugin : public QObject, public StatisticsFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID StatisticsFactory_iid)
    Q_INTERFACES(StatisticsFactory)

public:
    QWidget* createWindow(StatisticsSource& source, QWidget* parent) override;
};
