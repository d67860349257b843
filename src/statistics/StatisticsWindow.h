#pragma once

#include "core/CardTotal.h"
#include "core/Journal.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QWidget>

class Account;
class JournalRecorder;
class QCategoryAxis;
class QBarSet;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QRadioButton;
class QTableView;
class QValueAxis;
class StretchModel;
class UsageStatistics;

// Меню → Статистика: where the time went. A window of its own, not modal, that follows the journal
// while it is open; closing it changes nothing.
class StatisticsWindow : public QWidget
{
    Q_OBJECT

public:
    StatisticsWindow(Account& account, JournalRecorder& recorder, QWidget* parent = nullptr);

    // Reads the journal again and redraws.
    void refresh();

    // What the chart shows, in words: the total of its bars and the largest of them.
    static QString chartSummary(const QList<qint64>& values, bool monthly, const QDate& today);

    QTableView* stretchTable() const { return m_table; }
    QLabel* forecastLabel() const { return m_forecast; }
    QLabel* totalsLabel() const { return m_totals; }
    QLabel* correctionsLabel() const { return m_corrections; }
    QRadioButton* daysButton() const { return m_days; }
    QRadioButton* monthsButton() const { return m_months; }
    QPushButton* exportButton() const { return m_export; }
    // The chart's bars as they stand, oldest first, in hours: the time counted online.
    QList<qreal> bars() const;
    // The chart's line, point for bar, in hours: the time taken off the card.
    QList<qreal> charged() const;
    // The labels under the bars, left to right.
    QStringList axisLabels() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void exportCsv();
    void applyPalette();
    void fitToScreen();
    // The stretches memory holds: those the journal has not taken yet and the one being counted.
    QList<Stretch> liveStretches() const;
    void showStatistics(const UsageStatistics& statistics);
    void showCorrections(const QList<BalanceCorrection>& corrections);
    // values counted online, charged taken off the card, each oldest first.
    void showChart(const QList<qint64>& values, const QList<qint64>& charged, bool monthly,
                   const QDate& today);

    Account& m_account;
    JournalRecorder& m_recorder;
    QChart* m_chart;
    QChartView* m_chartView;
    QBarSet* m_bars;
    QLineSeries* m_charged;
    QCategoryAxis* m_axisX;
    QValueAxis* m_axisY;
    QRadioButton* m_days;
    QRadioButton* m_months;
    QLabel* m_totals;
    QLabel* m_forecast;
    QLabel* m_corrections;
    QTableView* m_table;
    StretchModel* m_model;
    QPushButton* m_export;
    // Seconds per unit of the chart's axis.
    qreal m_unit = 3600.0;
    // The journal's days as last read, with what memory holds added, and when they were read whole.
    QMap<QDate, qint32> m_dayTotals;
    QMap<QDate, qint32> m_dayCharged;
    QMap<QDate, QString> m_dayCards;
    CardTotal m_cardTotal;
    Journal* m_readJournal = nullptr;
    QDate m_readDay;
    quint64 m_readRevision = 0;
    quint64 m_readOpenings = 0;
    bool m_readHistoryTaken = false;
    bool m_widthFitted = false;
    // The chart as drawn, in whole minutes.
    QList<qint64> m_chartMinutes;
    bool m_chartMonthly = false;
    QDate m_chartDay;
};
