#pragma once

#include "StatisticsSource.h"

#include <QDate>
#include <QList>
#include <QWidget>

class QButtonGroup;
class QCategoryAxis;
class QBarSet;
class QBarSeries;
class QStackedBarSeries;
class QTableWidget;
class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QRadioButton;
class QTableView;
class QValueAxis;
class StretchModel;

// Меню → Статистика: where the time went. A window of its own, not modal, that follows the journal
// while it is open; closing it changes nothing.
class StatisticsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit StatisticsWindow(StatisticsSource& source, QWidget* parent = nullptr);

    // Reads the journal again and redraws.
    void refresh();

    // The traffic chart in words: what its bars received and sent in sum.
    static QString trafficSummary(const QList<qint64>& received, const QList<qint64>& sent, bool monthly);

    QTableView* stretchTable() const { return m_table; }
    QLabel* forecastLabel() const { return m_forecast; }
    QLabel* totalsLabel() const { return m_totals; }
    QLabel* correctionsLabel() const { return m_corrections; }
    QLabel* packageLabel() const { return m_package; }
    QRadioButton* daysButton() const { return m_days; }
    QRadioButton* monthsButton() const { return m_months; }
    QPushButton* exportButton() const { return m_export; }
    QRadioButton* timeButton() const { return m_time; }
    QRadioButton* trafficButton() const { return m_traffic; }
    // Null until the traffic was first shown.
    QLabel* trafficLabel() const { return m_trafficTotals; }
    QTableWidget* interfaceTable() const { return m_interfaces; }
    QChartView* chartView() const { return m_chartView; }
    // The traffic chart's bars as they stand, oldest first, in bytes; empty until it was first shown.
    QList<qint64> receivedBars() const { return m_receivedShown; }
    QList<qint64> sentBars() const { return m_sentShown; }
    // Writes the journal's stretches to path as the export button does once its dialog gave the path.
    void exportCsvTo(const QString& path);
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
    void makeTrafficParts();
    // The days' or months' names under bars bars, the last today's.
    void labelBars(int bars, bool monthly, const QDate& today);
    // The value axis up to a little over top, in the axis's unit.
    void scaleValues(qreal top);
    void showTraffic(const StatisticsFigures& figures, bool monthly);
    void showInterfaces(const QList<InterfaceBytes>& interfaces);
    void applyPalette();
    void fitToScreen();
    void showStatistics(const StatisticsFigures& figures);
    void showCorrections(const QList<BalanceCorrection>& corrections);
    // values counted online, charged taken off the card, each oldest first.
    void showChart(const QList<qint64>& values, const QList<qint64>& charged, const QString& summary,
                   bool monthly, const QDate& today);

    StatisticsSource& m_source;
    QChart* m_chart;
    QChartView* m_chartView;
    QBarSet* m_bars;
    QLineSeries* m_charged;
    QCategoryAxis* m_axisX;
    QValueAxis* m_axisY;
    QRadioButton* m_days;
    QRadioButton* m_months;
    QRadioButton* m_time;
    QRadioButton* m_traffic;
    QButtonGroup* m_chartKind;
    QBarSeries* m_timeSeries = nullptr;
    // Made the first time the traffic is asked for: an opening shows the time.
    QStackedBarSeries* m_trafficSeries = nullptr;
    QBarSet* m_receivedBars = nullptr;
    QBarSet* m_sentBars = nullptr;
    QLabel* m_trafficTotals = nullptr;
    QTableWidget* m_interfaces = nullptr;
    QList<InterfaceBytes> m_shownInterfaces;
    QList<qint64> m_receivedShown;
    QList<qint64> m_sentShown;
    QLabel* m_totals;
    QLabel* m_forecast;
    QLabel* m_corrections;
    // The package beside the card, shown only with one.
    QLabel* m_package;
    QTableView* m_table;
    StretchModel* m_model;
    QPushButton* m_export;
    // Seconds per unit of the chart's axis.
    qreal m_unit = 3600.0;
    quint64 m_readRevision = 0;
    bool m_widthFitted = false;
    // The chart as drawn, in whole minutes.
    QList<qint64> m_chartMinutes;
    bool m_chartMonthly = false;
    bool m_chartTraffic = false;
    QDate m_chartDay;
};
