#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

// Tells when the X display's tray manager comes or goes, from the display's own events: the manager's
// announcement on the root window, which Qt already listens for, and the end of the manager's window.
// Nothing is asked of the display until one of them comes, so an idle program is not woken for it.
class TrayManagerWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Only on X11 (xcb); elsewhere it is made but hears nothing.
    explicit TrayManagerWatch(QObject* parent = nullptr);
    ~TrayManagerWatch() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // A manager came, or the one there went: look again.
    void changed();

private:
    // Asks for the end of the present manager's window to be told.
    void followOwner();

    uint32_t m_selection = 0;
    uint32_t m_manager = 0;
    uint32_t m_owner = 0;
};
