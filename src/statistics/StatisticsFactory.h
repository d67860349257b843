#pragma once

#include <QtPlugin>

class Account;
class JournalRecorder;
class QWidget;

// What the statistics module offers the program: it carries Qt Charts, which the program loads only
// when the user first asks for the statistics, so that its start does not wait for them.
class StatisticsFactory
{
public:
    virtual ~StatisticsFactory() = default;

    // The statistics window over the journal and the stretch being counted, a window of its own owned by
    // parent.
    virtual QWidget* createWindow(Account& account, JournalRecorder& recorder, QWidget* parent) = 0;
};

#define StatisticsFactory_iid "org.example.quellora.StatisticsFactory/2"
Q_DECLARE_INTERFACE(StatisticsFactory, StatisticsFactory_iid)
