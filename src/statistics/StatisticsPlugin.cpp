#include "StatisticsPlugin.h"

#include "StatisticsWindow.h"

QWidget* StatisticsPlugin::createWindow(Account& account, QWidget* parent)
{
    return new StatisticsWindow(account, parent);
}
