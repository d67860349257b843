/*
 * Presents the list widget to a screen reader as a parent whose children are its rows. child()
 * makes a row's interface on first request and remembers its id in m_rows. childAt() and
 * focusChild() turn a point or the current row into a number and go through child(), so they give
 * out the same objects.
 */
#include "AccessibleHistoryList.h"

#include "AccessibleHistoryRow.h"

#include <QListWidget>

AccessibleHistoryList::AccessibleHistoryList(QListWidget* list)
    : QAccessibleWidget(list, QAccessible::List)
{ }

AccessibleHistoryList::~AccessibleHistoryList()
{
    // Registering handed the rows to Qt's accessibility cache, so they are removed there by id,
    // not with delete.
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
}

QListWidget* AccessibleHistoryList::list() const
{
    return static_cast<QListWidget*>(widget());
}

int AccessibleHistoryList::childCount() const
{
    return list()->count();
}

QAccessibleInterface* AccessibleHistoryList::child(int index) const
{
    if (index < 0 || index >= list()->count())
        return nullptr;
    // One interface per row for as long as the list lives: a screen reader keeps what it was given.
    if (const auto found = m_rows.constFind(index); found != m_rows.cend())
        return QAccessible::accessibleInterface(*found);
    auto* row = new AccessibleHistoryRow(list(), index);
    m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

int AccessibleHistoryList::indexOfChild(const QAccessibleInterface* child) const
{
    // Finds only rows that child() has already made; one whose number is now past the end gives
    // -1.
    for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
        if (QAccessible::accessibleInterface(row.value()) == child)
            return row.key() < list()->count() ? row.key() : -1;
    }
    return -1;
}

QAccessibleInterface* AccessibleHistoryList::childAt(int x, int y) const
{
    const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
    const QListWidgetItem* item = list()->itemAt(local);
    return item ? child(list()->row(item)) : nullptr;
}

QAccessibleInterface* AccessibleHistoryList::focusChild() const
{
    const int current = list()->currentRow();
    // Row 0 is the header and -1 means no current row, so neither is reported as focused.
    return list()->hasFocus() && current > 0 ? child(current) : nullptr;
}
