#include "StretchModel.h"

#include "core/UsageStatistics.h"

void StretchModel::setStretches(QList<Stretch> stretches)
{
    beginResetModel();
    m_stretches = std::move(stretches);
    endResetModel();
}

int StretchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_stretches.size());
}

int StretchModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant StretchModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.row() >= m_stretches.size())
        return {};
    const Stretch& stretch = m_stretches.at(index.row());
    switch (index.column()) {
    case 0:
        return stretch.start.toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
    case 1:
        return stretch.end.toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
    case 2:
        return UsageStatistics::durationText(stretch.seconds);
    default:
        return QString::fromLocal8Bit(stretch.interface);
    }
}

QVariant StretchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char16_t* const titles[] = {u"Начало", u"Конец", u"Длительность", u"Интерфейс"};
    return QString::fromUtf16(titles[section]);
}
