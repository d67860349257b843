/*
 * Makes a new window at each call, which deletes itself once closed.
 */
#include "StatisticsPlugin.h"

#include "StatisticsWindow.h"

QWidget* StatisticsPlugin::createWindow(StatisticsSource& source, QWidget* parent)
{
    return new StatisticsWindow(source, parent);
}
