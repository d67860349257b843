#include "StretchModel.h"

#include "core/UsageStatistics.h"

void StretchModel::setJournal(Journal* journal)
{
    m_journal = journal;
    beginResetModel();
    const qint64 loaded = qMax<qint64>(page, m_stretches.size());
    m_total = m_journal ? m_journal->stretchCount() : 0;
    m_stretches = m_journal ? m_journal->stretches(0, loaded) : QList<Stretch>();
    endResetModel();
}

bool StretchModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_stretches.size() < m_total;
}

void StretchModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    const QList<Stretch> more = m_journal->stretches(m_stretches.size(), page);
    if (more.isEmpty()) {
        m_total = m_stretches.size();
        return;
    }
    beginInsertRows({}, int(m_stretches.size()), int(m_stretches.size() + more.size() - 1));
    m_stretches.append(more);
    endInsertRows();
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
        return stretch.start.toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
    case 1:
        return stretch.end.toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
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
