/*
 * Describes one row by its number, reading text, place and state from the list at each call. The
 * number is kept, not the item: once a row above is removed, the same object describes whichever
 * item has moved to that number. text(), rect() and state() ask isValid() before they touch the
 * item, since the list may be gone or shorter by then.
 */
#include "AccessibleHistoryRow.h"

#include <QListWidget>

AccessibleHistoryRow::AccessibleHistoryRow(QListWidget* list, int row)
    : m_list(list)
    , m_row(row)
{ }

bool AccessibleHistoryRow::isValid() const
{
    // The QPointer turns null when the list is destroyed, so a row that outlives it still answers,
    // as invalid.
    return m_list && m_row < m_list->count();
}

QObject* AccessibleHistoryRow::object() const
{
    // A QListWidgetItem is not a QObject, so there is none to give.
    return nullptr;
}

QWindow* AccessibleHistoryRow::window() const
{
    return m_list ? m_list->window()->windowHandle() : nullptr;
}

QAccessibleInterface* AccessibleHistoryRow::childAt(int, int) const
{
    return nullptr;
}

QAccessibleInterface* AccessibleHistoryRow::parent() const
{
    return QAccessible::queryAccessibleInterface(m_list.data());
}

QAccessibleInterface* AccessibleHistoryRow::child(int) const
{
    return nullptr;
}

int AccessibleHistoryRow::childCount() const
{
    return 0;
}

int AccessibleHistoryRow::indexOfChild(const QAccessibleInterface*) const
{
    return -1;
}

QString AccessibleHistoryRow::text(QAccessible::Text t) const
{
    if (t != QAccessible::Name || !isValid())
        return QString();
    // The list's blanks line its columns up on the screen; read aloud, one blank between them is enough.
    return m_list->item(m_row)->text().simplified();
}

void AccessibleHistoryRow::setText(QAccessible::Text, const QString&) { }

QRect AccessibleHistoryRow::rect() const
{
    if (!isValid())
        return QRect();
    const QRect place = m_list->visualItemRect(m_list->item(m_row));
    // visualItemRect() counts from the viewport's corner, while a screen reader needs screen
    // coordinates.
    return QRect(m_list->viewport()->mapToGlobal(place.topLeft()), place.size());
}

QAccessible::Role AccessibleHistoryRow::role() const
{
    return m_row == 0 ? QAccessible::ColumnHeader : QAccessible::ListItem;
}

QAccessible::State AccessibleHistoryRow::state() const
{
    QAccessible::State state;
    if (!isValid()) {
        state.invalid = true;
        return state;
    }
    // The header returns early, so it never reports itself as focusable, selectable or selected.
    if (m_row == 0) {
        state.readOnly = true;
        return state;
    }
    const QListWidgetItem* item = m_list->item(m_row);
    state.focusable = true;
    state.selectable = true;
    state.selected = item->isSelected();
    state.focused = m_list->hasFocus() && m_list->currentItem() == item;
    // Invisible means scrolled fully out of view: in a viewport 100 high, an item starting at y
    // 120 meets it nowhere, while one partly showing still counts as visible.
    state.invisible = m_list->visualItemRect(item).intersected(m_list->viewport()->rect()).isEmpty();
    return state;
}
