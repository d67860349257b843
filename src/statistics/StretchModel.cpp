/*
 * Puts two lists under one row numbering: the stretches without a journal id first, then the
 * journal's rows read so far, page by page. setJournal fills the second list and fetchMore extends
 * it, while setLive replaces the first list and the table of live values by id. Every cell goes
 * through stretchAt, which prefers the live value over the journal's copy. A row number is
 * therefore a journal position only after the count of unrecorded stretches is taken off.
 */
#include "StretchModel.h"

#include "ByteText.h"

#include <utility>

StretchModel::StretchModel(const StatisticsSource& source, QObject* parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{ }

// The pointer is kept for fetchMore, so the reading must stay valid until another is set. Null
// empties the journal's rows and leaves the unrecorded ones.
void StretchModel::setJournal(StatisticsSource::JournalReading* journal)
{
    m_journal = journal;
    beginResetModel();
    // At least one page, and otherwise as many rows as were already fetched: with 1500 loaded,
    // 1500 are read again, so the table does not shrink under a scrolled view.
    const qint64 loaded = qMax<qint64>(page, m_stretches.size());
    m_total = m_journal ? m_journal->stretchCount() : 0;
    m_stretches = m_journal ? m_journal->stretches(0, loaded) : QList<Stretch>();
    endResetModel();
}

void StretchModel::setLive(const QList<Stretch>& live)
{
    QList<Stretch> unrecorded;
    QHash<qint64, Stretch> byId;
    // Walked from the back, which turns a list given oldest first into newest first. Id 0 marks a
    // stretch the journal does not have.
    for (auto stretch = live.crbegin(); stretch != live.crend(); ++stretch) {
        if (stretch->id == 0)
            unrecorded.append(*stretch);
        else
            byId.insert(stretch->id, *stretch);
    }
    // A different count shifts every journal row below, so the model is reset. Past this point
    // both lists have equal length, which the row by row comparison relies on.
    if (unrecorded.size() != m_unrecorded.size()) {
        beginResetModel();
        m_unrecorded = unrecorded;
        m_liveById = byId;
        endResetModel();
        return;
    }
    // The usual second: the running stretch grew by one, in its row near the top.
    bool moved = false;
    for (int row = 0; row < unrecorded.size() && !moved; ++row)
        moved = unrecorded.at(row).received != m_unrecorded.at(row).received
            || unrecorded.at(row).sent != m_unrecorded.at(row).sent;
    m_unrecorded = unrecorded;
    // The earlier table is kept because a stretch that has just left memory needs its row redrawn
    // too.
    const QHash<qint64, Stretch> before = std::exchange(m_liveById, byId);
    // Stretches in memory are the newest: their rows are among the first.
    int last = int(m_unrecorded.size()) - 1;
    for (int row = 0; row < qMin<qsizetype>(m_stretches.size(), 64); ++row) {
        const qint64 id = m_stretches.at(row).id;
        if (byId.contains(id) || before.contains(id))
            last = int(m_unrecorded.size()) + row;
    }
    // The end and the duration change; the bytes only where they were counted, and then the header
    // measures those columns again too.
    if (last < 0)
        return;
    for (auto stretch = byId.cbegin(); stretch != byId.cend() && !moved; ++stretch) {
        const auto was = before.constFind(stretch.key());
        moved = was == before.cend() || was->received != stretch->received || was->sent != stretch->sent;
    }
    // One no longer in memory shows its journal row, whose bytes may be others.
    moved = moved || before.size() != byId.size();
    emit dataChanged(index(0, 1), index(last, moved ? columnCount() - 1 : 2));
}

const Stretch& StretchModel::stretchAt(int row) const
{
    if (row < m_unrecorded.size())
        return m_unrecorded.at(row);
    // With 2 unrecorded stretches, row 5 is journal row 3.
    const Stretch& kept = m_stretches.at(row - m_unrecorded.size());
    const auto live = m_liveById.constFind(kept.id);
    return live != m_liveById.cend() ? *live : kept;
}

bool StretchModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_stretches.size() < m_total;
}

void StretchModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    // A null journal never gets here: its total is 0, so canFetchMore is false.
    const QList<Stretch> more = m_journal->stretches(m_stretches.size(), page);
    if (more.isEmpty()) {
        // An empty answer ends the fetching; with the old total canFetchMore would stay true and
        // the view would keep asking.
        m_total = m_stretches.size();
        return;
    }
    // With 2 unrecorded and 500 loaded, a further 500 become rows 502 to 1001.
    const int first = int(m_unrecorded.size() + m_stretches.size());
    beginInsertRows({}, first, first + int(more.size()) - 1);
    m_stretches.append(more);
    endInsertRows();
}

int StretchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_unrecorded.size() + m_stretches.size());
}

int StretchModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant StretchModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.row() >= rowCount())
        return {};
    const Stretch& stretch = stretchAt(index.row());
    switch (index.column()) {
    case 0:
        return stretch.start.toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
    case 1:
        return stretch.end.toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
    case 2:
        return m_source.durationText(stretch.seconds);
    case 3:
        return QString::fromLocal8Bit(stretch.interface);
    case 4:
        return m_source.durationText(stretch.charged);
    case 5:
        return ByteText::text(stretch.received);
    default:
        return ByteText::text(stretch.sent);
    }
}

QVariant StretchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const titles[]
        = {QT_TRANSLATE_NOOP("StretchModel", "Начало"),       QT_TRANSLATE_NOOP("StretchModel", "Конец"),
           QT_TRANSLATE_NOOP("StretchModel", "Длительность"), QT_TRANSLATE_NOOP("StretchModel", "Интерфейс"),
           QT_TRANSLATE_NOOP("StretchModel", "Списано"),      QT_TRANSLATE_NOOP("StretchModel", "Принято"),
           QT_TRANSLATE_NOOP("StretchModel", "Передано")};
    // The titles are only marked for translation in the static array and translated on each call,
    // so they follow the translator installed at that time.
    return tr(titles[section]);
}
