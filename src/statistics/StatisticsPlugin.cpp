/*
 * Makes a new window each call, which deletes itself on close.
 */
#include "StatisticsPlugin.h"

#include "StatisticsWindow.h"

QWidget* StatisticsPlugin::createWindow(Account& account, JournalRecorder& recorder, QWidget* parent)
{
    return new StatisticsWindow(account, recorder, parent);
}
