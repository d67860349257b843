#pragma once

#include <QByteArray>
#include <QList>

// Whether the machine is connected: a default route, IPv4 or IPv6, through an interface that is up and
// has a carrier. The kernel is asked which route it would take to an address of the documentation
// ranges, which only a default route leads to; that is one lookup whatever the size of the route
// table, and it sends nothing. Asked afresh at every call, in the current network namespace.
class ConnectionQuery
{
public:
    // With interfaces chosen, only a default route through one of them counts: the paid line, where
    // the machine has others. Names are the kernel's bytes, whatever their encoding.
    explicit ConnectionQuery(QList<QByteArray> chosenInterfaces = {});

    void setChosenInterfaces(QList<QByteArray> names) { m_chosen = std::move(names); }
    const QList<QByteArray>& chosenInterfaces() const { return m_chosen; }

    bool isConnected() const { return !connectedInterface().isEmpty(); }
    // The interface of the default route that counts; empty when there is none.
    QByteArray connectedInterface() const;

    // One interface of the system as a settings page shows it.
    struct Interface
    {
        QByteArray name;
        bool up = false;
        bool carrier = false;
        bool defaultRoute = false;
        bool loopback = false;
    };
    static QList<Interface> interfaces();

private:
    QList<QByteArray> m_chosen;
};
