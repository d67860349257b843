#include "DBusMenu.h"

#include <QAction>
#include <QActionEvent>
#include <QMenu>
#include <QSet>

DBusMenu::DBusMenu(QMenu* menu, QObject* parent)
    : QObject(parent)
    , m_menu(menu)
{
    registerStatusNotifierTypes();
    // A host that has drawn the menu draws it again when an item comes, goes or changes.
    m_menu->installEventFilter(this);
}

bool DBusMenu::eventFilter(QObject* watched, QEvent* event)
{
    // The filter watches the menu alone. It is not asked through m_menu whether this is the menu: while the
    // menu is being destroyed its events still come here, when it is a QMenu no more.
    const QEvent::Type type = event->type();
    if (type == QEvent::ActionAdded || type == QEvent::ActionRemoved || type == QEvent::ActionChanged)
        emit LayoutUpdated(++m_revision, 0);
    return QObject::eventFilter(watched, event);
}

QAction* DBusMenu::actionOf(int id) const
{
    if (!m_menu || id < 1 || id > m_menu->actions().size())
        return nullptr;
    return m_menu->actions().at(id - 1);
}

QVariantMap DBusMenu::properties(const QAction* action)
{
    QVariantMap properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        // Qt marks a mnemonic with "&" and writes "&&" for an ampersand; the protocol uses "_" and "__".
        QString label;
        const QString text = action->text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
                label += text.at(++i) == QLatin1Char('&') ? QStringLiteral("&")
                                                          : QStringLiteral("_") + text.at(i);
            } else if (text.at(i) == QLatin1Char('_')) {
                label += QStringLiteral("__");
            } else {
                label += text.at(i);
            }
        }
        properties.insert(QStringLiteral("label"), label);
    }
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
    properties.insert(QStringLiteral("visible"), action->isVisible());
    return properties;
}

QVariantMap DBusMenu::filtered(const QVariantMap& all, const QStringList& names) const
{
    if (names.isEmpty())
        return all;
    QVariantMap some;
    for (const QString& name : names) {
        if (all.contains(name))
            some.insert(name, all.value(name));
    }
    return some;
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                         MenuLayoutItem& layout)
{
    layout = MenuLayoutItem();
    layout.id = parentId;
    if (parentId == 0) {
        layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        if (recursionDepth != 0 && m_menu) {
            const QList<QAction*> actions = m_menu->actions();
            for (int i = 0; i < actions.size(); ++i)
                layout.children.append({i + 1, filtered(properties(actions.at(i)), propertyNames), {}});
        }
    } else if (const QAction* action = actionOf(parentId)) {
        layout.properties = filtered(properties(action), propertyNames);
    }
    return m_revision;
}

MenuItemPropertiesList DBusMenu::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames)
{
    MenuItemPropertiesList items;
    // Each item once, however often it is asked for: a million copies of one id would make an answer larger
    // than the bus carries, and the bus would drop the program's connection, its status item with it.
    QSet<int> told;
    for (const int id : ids) {
        if (const QAction* action = actionOf(id); action && !told.contains(id)) {
            told.insert(id);
            items.append({id, filtered(properties(action), propertyNames)});
        }
    }
    return items;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString& name)
{
    const QAction* action = actionOf(id);
    return QDBusVariant(action ? properties(action).value(name) : QVariant(QString()));
}

void DBusMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint)
{
    QAction* action = actionOf(id);
    if (!action || eventId != QLatin1String("clicked") || !action->isEnabled())
        return;
    // Answered first: what the item does (a question, a dialog) may take as long as the user does.
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
}

QList<int> DBusMenu::EventGroup(const MenuEventList& events)
{
    QList<int> unknown;
    for (const MenuEvent& event : events) {
        if (actionOf(event.id))
            Event(event.id, event.eventId, event.data, event.timestamp);
        else
            unknown.append(event.id);
    }
    return unknown;
}

bool DBusMenu::AboutToShow(int)
{
    return false;
}

QList<int> DBusMenu::AboutToShowGroup(const QList<int>&, QList<int>& idErrors)
{
    idErrors.clear();
    return {};
}
