#pragma once

#include "core/Stretch.h"

#include <QAbstractTableModel>
#include <QList>

// The journal's stretches for a table, newest first: start, end, duration, interface.
class StretchModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void setStretches(QList<Stretch> stretches);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<Stretch> m_stretches;
};
