#pragma once

#include <QtPlugin>

class QWidget;
class StatisticsSource;

// What the statistics module offers the program: it carries Qt Charts, which the program loads only
// when the user first asks for the statistics, so that its start does not wait for them.
class StatisticsFactory
{
public:
    virtual ~StatisticsFactory() = default;

    // The statistics window over what source gives, a window of its own owned by parent; source outlives
    // it.
    virtual QWidget* createWindow(StatisticsSource& source, QWidget* parent) = 0;
};

#define StatisticsFactory_iid "org.example.quellora.StatisticsFactory/3"
Q_DECLARE_INTERFACE(StatisticsFactory, StatisticsFactory_iid)
