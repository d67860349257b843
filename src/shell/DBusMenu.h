#pragma once

#include "StatusNotifierTypes.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QMenu;

// A pop-up menu of the program's offered over com.canonical.dbusmenu, for a StatusNotifierItem host to
// draw: its items' texts, whether they can be chosen, and a choice made there triggers the item here.
// The D-Bus names of the members below are the protocol's, hence their capitals.
class DBusMenu : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenu(QMenu* menu, QObject* parent = nullptr);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // An item's properties as the protocol names them; a menu item's label marks its mnemonic with "_".
    static QVariantMap properties(const QAction* action);

public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                MenuLayoutItem& layout);
    Q_SCRIPTABLE MenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                           const QStringList& propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
    Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const MenuEventList& events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Item ids are the actions' places in the menu, from 1; 0 is the menu itself.
    QAction* actionOf(int id) const;
    QVariantMap filtered(const QVariantMap& all, const QStringList& names) const;

    QPointer<QMenu> m_menu;
    uint m_revision = 1;
};
