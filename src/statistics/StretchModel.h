#pragma once

#include "StatisticsSource.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

// The journal's stretches for a table, newest first: start, end, duration, interface, what was taken off
// the card, the bytes received and sent.
class StretchModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit StretchModel(const StatisticsSource& source, QObject* parent = nullptr);

    // Reads the journal's stretches again, the newest first, as far as the table has been scrolled.
    void setJournal(StatisticsSource::JournalReading* journal);
    // The stretches only memory holds so far, or holds more of than the journal: those the journal does
    // not have come first, newest first; the others show over their journal rows.
    void setLive(const QList<Stretch>& live);

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static constexpr qint64 page = 500;

    const Stretch& stretchAt(int row) const;

    const StatisticsSource& m_source;
    StatisticsSource::JournalReading* m_journal = nullptr;
    qint64 m_total = 0;
    QList<Stretch> m_stretches;
    // Newest first.
    QList<Stretch> m_unrecorded;
    QHash<qint64, Stretch> m_liveById;
};
