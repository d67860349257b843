#pragma once

#include <QAccessibleInterface>
#include <QPointer>

class QListWidget;

// One row of the history list for a screen reader. The first row is the list's header: read as the header
// of its columns, not as a row one could choose.
class AccessibleHistoryRow : public QAccessibleInterface
{
public:
    AccessibleHistoryRow(QListWidget* list, int row);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;

private:
    QPointer<QListWidget> m_list;
    int m_row;
};
