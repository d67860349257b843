#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QListWidget;

// The history list for a screen reader: its rows, of which the first is the columns' header. A row's
// number among the list's children is its row in the list, as the list's own focus events count it.
class AccessibleHistoryList : public QAccessibleWidget
{
public:
    explicit AccessibleHistoryList(QListWidget* list);
    ~AccessibleHistoryList() override;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    QListWidget* list() const;

    mutable QHash<int, QAccessible::Id> m_rows;
};
