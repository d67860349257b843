#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariantMap>

// The shapes of the values a StatusNotifierItem and its com.canonical.dbusmenu menu send over D-Bus.

// One picture of an icon: its size and its pixels, ARGB32 in network byte order. (iiay)
struct IconPixmap
{
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using IconPixmapList = QList<IconPixmap>;

// The item's tip: an icon name, pictures, a title and a text. (sa(iiay)ss)
struct ItemToolTip
{
    QString iconName;
    IconPixmapList pixmaps;
    QString title;
    QString text;
};

// A menu item and the items under it. (ia{sv}av), the children each in a variant.
struct MenuLayoutItem
{
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutItem> children;
};

// A menu item's properties. (ia{sv})
struct MenuItemProperties
{
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// One event of a group of them: the item, what happened, its data and its time. (isvu)
struct MenuEvent
{
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

Q_DECLARE_METATYPE(IconPixmap)
Q_DECLARE_METATYPE(ItemToolTip)
Q_DECLARE_METATYPE(MenuLayoutItem)
Q_DECLARE_METATYPE(MenuItemProperties)
Q_DECLARE_METATYPE(MenuEvent)

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const ItemToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, ItemToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event);

// Makes the shapes known to Qt D-Bus; once is enough, more is harmless.
void registerStatusNotifierTypes();
