#pragma once

#include <QDate>
#include <QMap>
#include <QString>

// What the card took, kept between the statistics window's refreshes: the days before those that can
// still change are added up once, and each refresh walks only the rest, where years of days walked each
// second cost the window's thread milliseconds.
class CardTotal
{
public:
    // The card's total over charged, with cards naming each day's card. The days before changingFrom
    // must be as they were at the last call, unless forget() was called since: they are not walked again.
    qint64 total(const QMap<QDate, qint32>& charged, const QMap<QDate, QString>& cards, const QString& card,
                 const QDate& changingFrom);
    // The days were read anew: the next total walks them all.
    void forget() { m_kept = false; }

private:
    bool m_kept = false;
    QString m_card;
    // m_before is the card's total of the days before m_until.
    QDate m_until;
    qint64 m_before = 0;
};
