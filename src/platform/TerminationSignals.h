#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the event loop, where the account may be saved. A
// signal that was ignored when the program started is left ignored.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    // Catches them from now on, before there is an event loop to tell: start-up may wait on something
    // (the display, the session bus), and a signal meanwhile must not end the program unsaved. What comes
    // is told once an object of this class is made.
    static void catchEarly();

    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* m_notifier = nullptr;
};
