#include "StatisticsWindow.h"

#include "ByteSum.h"
#include "ByteText.h"
#include "StretchModel.h"

#include <QBarSeries>
#include <QBarSet>
#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedBarSeries>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

const char* const monthNames[]
    = {QT_TRANSLATE_NOOP("StatisticsWindow", "янв"), QT_TRANSLATE_NOOP("StatisticsWindow", "фев"),
       QT_TRANSLATE_NOOP("StatisticsWindow", "мар"), QT_TRANSLATE_NOOP("StatisticsWindow", "апр"),
       QT_TRANSLATE_NOOP("StatisticsWindow", "май"), QT_TRANSLATE_NOOP("StatisticsWindow", "июн"),
       QT_TRANSLATE_NOOP("StatisticsWindow", "июл"), QT_TRANSLATE_NOOP("StatisticsWindow", "авг"),
       QT_TRANSLATE_NOOP("StatisticsWindow", "сен"), QT_TRANSLATE_NOOP("StatisticsWindow", "окт"),
       QT_TRANSLATE_NOOP("StatisticsWindow", "ноя"), QT_TRANSLATE_NOOP("StatisticsWindow", "дек")};

qint64 sumOf(const QList<qint64>& values)
{
    qint64 total = 0;
    for (const qint64 value : values)
        total = ByteSum::plus(total, value);
    return total;
}

// The unit of the traffic chart's axis: the largest that its tallest bar holds once.
std::pair<qreal, QString> byteUnit(qint64 most)
{
    if (most >= 1000000000)
        return {1e9, StatisticsWindow::tr("ГБ")};
    if (most >= 1000000)
        return {1e6, StatisticsWindow::tr("МБ")};
    return {1e3, StatisticsWindow::tr("КБ")};
}

} // namespace

StatisticsWindow::StatisticsWindow(StatisticsSource& source, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_source(source)
    , m_chart(new QChart)
    , m_chartView(new QChartView(m_chart, this))
    , m_bars(new QBarSet(tr("В сети")))
    , m_charged(new QLineSeries)
    , m_axisX(new QCategoryAxis)
    , m_axisY(new QValueAxis)
    , m_days(new QRadioButton(tr("30 дней"), this))
    , m_months(new QRadioButton(tr("12 месяцев"), this))
    , m_time(new QRadioButton(tr("Время"), this))
    , m_traffic(new QRadioButton(tr("Трафик"), this))
    , m_chartKind(new QButtonGroup(this))
    , m_totals(new QLabel(this))
    , m_forecast(new QLabel(this))
    , m_corrections(new QLabel(this))
    , m_package(new QLabel(this))
    , m_table(new QTableView(this))
    , m_model(new StretchModel(source, this))
    , m_export(new QPushButton(tr("Экспорт в CSV…"), this))
{
    setObjectName(QStringLiteral("statisticsWindow"));
    setWindowTitle(tr("Статистика"));
    setAttribute(Qt::WA_DeleteOnClose);

    m_timeSeries = new QBarSeries;
    m_timeSeries->append(m_bars);
    m_chart->addSeries(m_timeSeries);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_timeSeries->attachAxis(m_axisX);
    m_timeSeries->attachAxis(m_axisY);
    // Over the bars, what the tariff took off the card: the same as counted, per second.
    m_charged->setName(tr("Списано с карты"));
    m_charged->setPointsVisible(true);
    m_chart->addSeries(m_charged);
    m_charged->attachAxis(m_axisX);
    m_charged->attachAxis(m_axisY);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setGridLineVisible(false);
    QFont labels = m_axisX->labelsFont();
    labels.setPointSizeF(labels.pointSizeF() * 0.85);
    m_axisX->setLabelsFont(labels);
    // Small enough for the whole window to fit a screen 720 pixels high, with a panel and a title bar;
    // tall enough, in lines of the desktop's font, for the axes' labels and titles beside the plot.
    m_chartView->setMinimumHeight(qMax(220, m_chartView->fontMetrics().lineSpacing() * 13));
    // The chart is reached with Tab and read as a whole; the picture inside it is nothing to reach.
    m_chartView->setFocusPolicy(Qt::TabFocus);
    m_chartView->viewport()->setFocusPolicy(Qt::NoFocus);
    m_table->setAccessibleName(tr("Отрезки в сети"));
    applyPalette();
    m_days->setChecked(true);
    connect(m_days, &QRadioButton::toggled, this, &StatisticsWindow::refresh);
    // Apart from the span's pair: each pair is a choice of its own.
    m_chartKind->addButton(m_time);
    m_chartKind->addButton(m_traffic);
    m_time->setChecked(true);
    m_time->setAccessibleName(tr("График: время"));
    m_traffic->setAccessibleName(tr("График: трафик"));
    connect(m_traffic, &QRadioButton::toggled, this, &StatisticsWindow::refresh);

    m_forecast->setWordWrap(true);
    m_corrections->setWordWrap(true);
    m_corrections->hide();
    m_package->setObjectName(QStringLiteral("packageLabel"));
    m_package->setWordWrap(true);
    m_package->hide();
    auto* explanation = new QLabel(m_source.forecastExplanation(), this);
    explanation->setWordWrap(true);
    QFont small = explanation->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    explanation->setFont(small);

    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    // Every row has one height: ten years of rows need no measuring.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each column as wide as what it holds; the last takes what is left.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The columns fit their contents, which the header measures again at every change of data: the rows
    // in view are enough (every row has the same form), where by default it measures a thousand rows,
    // each second while a stretch is counted.
    m_table->horizontalHeader()->setResizeContentsPrecision(0);
    // The bytes' columns are as wide as their title or a stretch's most that is likely, set once: measured
    // with the others at every change, they would add to each second's work with the window open.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1);
    for (int column = m_model->columnCount() - 2; column < m_model->columnCount(); ++column) {
        m_table->setColumnHidden(column, true);
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        m_table->horizontalHeader()->resizeSection(
            column,
            qMax(m_table->horizontalHeader()->sectionSizeHint(column),
                 m_table->fontMetrics().horizontalAdvance(ByteText::text(999900000000)) + margin));
    }
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(m_export, &QPushButton::clicked, this, &StatisticsWindow::exportCsv);

    auto* switches = new QHBoxLayout;
    switches->addWidget(m_days);
    switches->addWidget(m_months);
    switches->addSpacing(switches->spacing() * 4);
    switches->addWidget(m_time);
    switches->addWidget(m_traffic);
    switches->addStretch();
    switches->addWidget(m_export);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(switches);
    layout->addWidget(m_chartView);
    layout->addWidget(m_totals);
    layout->addWidget(m_forecast);
    layout->addWidget(m_corrections);
    layout->addWidget(m_package);
    layout->addWidget(explanation);
    layout->addWidget(m_table, 1);
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().height() - 40 : 600;
    // A larger desktop font takes more of the height: the table keeps some rows of its own all the same.
    const int tall
        = qMax(600, minimumSizeHint().height() + 6 * m_table->verticalHeader()->defaultSectionSize());
    resize(640, qBound(minimumSizeHint().height(), tall, qMax(room, minimumSizeHint().height())));
    // Closing changes nothing, so the keys of any viewer do it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    // While it is open it follows the journal and the stretch being counted, each second.
    auto* follow = new QTimer(this);
    follow->setInterval(1000);
    connect(follow, &QTimer::timeout, this, &StatisticsWindow::refresh);
    follow->start();
}

void StatisticsWindow::showEvent(QShowEvent* event)
{
    refresh();
    if (!m_widthFitted) {
        m_widthFitted = true;
        fitToScreen();
    }
    QWidget::showEvent(event);
}

void StatisticsWindow::fitToScreen()
{
    // The table's columns are as wide as the desktop's font makes what they hold: the window is widened
    // to show them all, within the screen, rather than hiding the last behind a scroll bar.
    QHeaderView* header = m_table->horizontalHeader();
    const QAbstractItemView* view = m_table;
    int columns = 0;
    int last = -1;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        columns += qMax(header->sectionSizeHint(column), view->sizeHintForColumn(column));
        last = column;
    }
    // The stretched last column is never narrower than the header's default, even where what it holds is.
    if (last >= 0)
        columns += qMax(0,
                        header->defaultSectionSize()
                            - qMax(header->sectionSizeHint(last), view->sizeHintForColumn(last)));
    const int needed = columns + m_table->verticalScrollBar()->sizeHint().width() + 2 * m_table->frameWidth();
    const int wider = needed - m_table->width();
    const QScreen* shown = screen();
    if (wider > 0 && shown)
        resize(qMin(width() + wider, shown->availableGeometry().width()), height());
    if (!shown)
        return;
    // On a screen too low for all of it, the chart gives up the lines it took for the font before the
    // window leaves the screen or the table its last rows. Measured once the texts are in, which take
    // lines of their own.
    const int rows = 3 * m_table->verticalHeader()->defaultSectionSize()
        + m_table->horizontalHeader()->sizeHint().height() + 2 * m_table->frameWidth();
    const int room = shown->availableGeometry().height() - 40;
    layout()->activate();
    const int over = minimumSizeHint().height() + qMax(0, rows - m_table->minimumSizeHint().height()) - room;
    if (over > 0) {
        m_chartView->setMinimumHeight(qMax(220, m_chartView->minimumHeight() - over));
        layout()->activate();
    }
    // The layout would share the rest between the chart and the table: the rows come first.
    const int spare = room - minimumSizeHint().height();
    if (spare > 0) {
        m_table->setMinimumHeight(qMin(rows, m_table->minimumSizeHint().height() + spare));
        layout()->activate();
    }
    if (height() > room)
        resize(width(), qMax(room, minimumSizeHint().height()));
}

void StatisticsWindow::refresh()
{
    const bool monthly = m_months->isChecked();
    const StatisticsFigures figures = m_source.figures(monthly, m_traffic->isChecked());
    StatisticsSource::JournalReading* journal = m_source.journal();
    if (!journal || journal->revision() != m_readRevision) {
        m_readRevision = journal ? journal->revision() : 0;
        m_model->setJournal(journal);
        showCorrections(journal ? journal->corrections() : QList<BalanceCorrection>());
    }
    m_model->setLive(m_source.liveStretches());
    showStatistics(figures);
}

void StatisticsWindow::showCorrections(const QList<BalanceCorrection>& corrections)
{
    // The last few, newest first.
    QStringList corrected;
    for (auto it = corrections.crbegin(); it != corrections.crend() && corrected.size() < 3; ++it)
        corrected.append(tr("%1: с %2 на %3")
                             .arg(it->at.toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm")),
                                  m_source.durationText(it->from), m_source.durationText(it->to)));
    m_corrections->setText(tr("Остаток уточнён — ") + corrected.join(QStringLiteral("; ")));
    m_corrections->setVisible(!corrected.isEmpty());
}

void StatisticsWindow::makeTrafficParts()
{
    // Made at the first asking: an opening, which shows the time, does without them.
    m_trafficTotals = new QLabel(this);
    m_trafficTotals->setWordWrap(true);
    m_interfaces = new QTableWidget(0, 3, this);
    m_interfaces->setAccessibleName(tr("Трафик по интерфейсам за месяц"));
    m_interfaces->setHorizontalHeaderLabels(
        {tr("Интерфейс"), tr("Принято за месяц"), tr("Передано за месяц")});
    m_interfaces->verticalHeader()->hide();
    m_interfaces->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_interfaces->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_interfaces->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_interfaces->horizontalHeader()->setStretchLastSection(true);
    const int row = m_interfaces->fontMetrics().height() + 4;
    m_interfaces->verticalHeader()->setDefaultSectionSize(row);
    // A few rows: the stretches' table below keeps the height.
    m_interfaces->setMaximumHeight(m_interfaces->horizontalHeader()->sizeHint().height() + 4 * row
                                   + 2 * m_interfaces->frameWidth());
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int below = column->indexOf(m_totals) + 1;
    column->insertWidget(below, m_trafficTotals);
    column->insertWidget(below + 1, m_interfaces);
}

void StatisticsWindow::showStatistics(const StatisticsFigures& figures)
{
    const bool monthly = m_months->isChecked();
    const bool traffic = m_traffic->isChecked();
    if (traffic)
        showTraffic(figures, monthly);
    else
        showChart(figures.counted, figures.charged, figures.countedSummary, monthly, figures.now.date());
    // The stretches' bytes stand in the table while the traffic is shown: the time's table, which the
    // window opens with, stays as narrow as it was.
    const int bytesColumn = m_model->columnCount() - 2;
    if (m_table->isColumnHidden(bytesColumn) == traffic) {
        for (int column = bytesColumn; column < m_model->columnCount(); ++column)
            m_table->setColumnHidden(column, !traffic);
        if (traffic && m_widthFitted)
            fitToScreen();
    }
    m_totals->setText(figures.totals);
    m_forecast->setText(figures.forecast);
    m_package->setText(figures.package);
    m_package->setVisible(!figures.package.isEmpty());
    if (!m_trafficTotals) {
        if (!traffic)
            return;
        makeTrafficParts();
    }
    m_trafficTotals->setVisible(traffic);
    m_interfaces->setVisible(traffic);
    if (!traffic)
        return;
    m_trafficTotals->setText(tr("Трафик сегодня: принято %1, передано %2   Неделя: принято %3, передано %4   "
                                "Месяц: принято %5, передано %6\n%7")
                                 .arg(ByteText::text(figures.receivedToday),
                                      ByteText::text(figures.sentToday), ByteText::text(figures.receivedWeek),
                                      ByteText::text(figures.sentWeek), ByteText::text(figures.receivedMonth),
                                      ByteText::text(figures.sentMonth), ByteText::unitsExplanation()));
    showInterfaces(figures.interfacesThisMonth);
}

void StatisticsWindow::showInterfaces(const QList<InterfaceBytes>& interfaces)
{
    if (interfaces == m_shownInterfaces && m_interfaces->rowCount() == interfaces.size())
        return;
    m_shownInterfaces = interfaces;
    m_interfaces->setRowCount(int(interfaces.size()));
    for (int row = 0; row < interfaces.size(); ++row) {
        const InterfaceBytes& bytes = interfaces.at(row);
        const QStringList cells = {m_source.interfaceText(bytes.interface), ByteText::text(bytes.received),
                                   ByteText::text(bytes.sent)};
        for (int column = 0; column < cells.size(); ++column) {
            QTableWidgetItem* item = m_interfaces->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_interfaces->setItem(row, column, item);
            }
            item->setText(cells.at(column));
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
    }
}

void StatisticsWindow::showTraffic(const StatisticsFigures& figures, bool monthly)
{
    const QDate today = figures.now.date();
    QList<qint64> drawn;
    for (const QList<qint64>* series : {&figures.received, &figures.sent}) {
        for (const qint64 value : *series)
            drawn.append(value / 1000);
    }
    if (m_chartTraffic && drawn == m_chartMinutes && monthly == m_chartMonthly && today == m_chartDay)
        return;
    m_chartMinutes = drawn;
    m_chartMonthly = monthly;
    m_chartDay = today;
    m_chartTraffic = true;
    if (!m_trafficSeries) {
        m_receivedBars = new QBarSet(tr("Принято"));
        m_sentBars = new QBarSet(tr("Передано"));
        m_trafficSeries = new QStackedBarSeries;
        m_trafficSeries->append(m_receivedBars);
        m_trafficSeries->append(m_sentBars);
        m_chart->addSeries(m_trafficSeries);
        m_trafficSeries->attachAxis(m_axisX);
        m_trafficSeries->attachAxis(m_axisY);
        applyPalette();
    }
    m_timeSeries->setVisible(false);
    m_charged->setVisible(false);
    m_trafficSeries->setVisible(true);
    qint64 most = 0;
    for (int i = 0; i < figures.received.size(); ++i)
        most = qMax(most, ByteSum::plus(figures.received.at(i), figures.sent.value(i)));
    const auto [unit, unitName] = byteUnit(most);
    m_axisY->setTitleText(unitName);
    m_receivedShown = figures.received;
    m_sentShown = figures.sent;
    m_receivedBars->remove(0, m_receivedBars->count());
    m_sentBars->remove(0, m_sentBars->count());
    for (int i = 0; i < figures.received.size(); ++i) {
        m_receivedBars->append(qreal(figures.received.at(i)) / unit);
        m_sentBars->append(qreal(figures.sent.value(i)) / unit);
    }
    const qsizetype bars = figures.received.size();
    labelBars(int(bars), monthly, today);
    m_chart->setTitle(
        monthly ? tr("Трафик за последние 12 месяцев")
                : tr("Трафик за последние 30 дней, по %1").arg(today.toString(QStringLiteral("dd.MM.yy"))));
    m_chartView->setAccessibleName(trafficSummary(figures.received, figures.sent, monthly));
    m_chartView->setAccessibleDescription(m_chart->title());
    scaleValues(qreal(most) / unit);
}

void StatisticsWindow::labelBars(int bars, bool monthly, const QDate& today)
{
    // The bars stand at 0, 1, 2, ...; each label stands under its bar. Every month is named, and every
    // fifth day, counted back from today: a day's bar is narrower than its date.
    for (const QString& label : m_axisX->categoriesLabels())
        m_axisX->remove(label);
    m_axisX->setRange(-0.5, qreal(bars) - 0.5);
    for (int i = 0; i < bars; ++i) {
        const int back = bars - 1 - i;
        if (monthly)
            m_axisX->append(tr(monthNames[today.addMonths(-back).month() - 1]), i);
        else if (back % 5 == 0)
            m_axisX->append(today.addDays(-back).toString(QStringLiteral("dd.MM")), i);
    }
}

void StatisticsWindow::scaleValues(qreal top)
{
    m_axisY->setLabelFormat(top < 1       ? QStringLiteral("%.2f")
                                : top < 5 ? QStringLiteral("%.1f")
                                          : QStringLiteral("%.0f"));
    m_axisY->setRange(0, top > 0 ? top * 1.1 : 1.0);
    m_axisY->applyNiceNumbers();
}

QString StatisticsWindow::trafficSummary(const QList<qint64>& received, const QList<qint64>& sent,
                                         bool monthly)
{
    return tr("%1: принято %2, передано %3")
        .arg(monthly ? tr("%1 месяцев").arg(received.size()) : tr("%1 дней").arg(received.size()),
             ByteText::text(sumOf(received)), ByteText::text(sumOf(sent)));
}

void StatisticsWindow::showChart(const QList<qint64>& values, const QList<qint64>& charged,
                                 const QString& summary, bool monthly, const QDate& today)
{
    // Redrawn when a bar grew by a minute or the day changed, not every second: a second is not a pixel.
    QList<qint64> minutes;
    for (const QList<qint64>* series : {&values, &charged}) {
        for (const qint64 value : *series)
            minutes.append(value / 60);
    }
    if (!m_chartTraffic && minutes == m_chartMinutes && monthly == m_chartMonthly && today == m_chartDay)
        return;
    if (m_trafficSeries) {
        m_trafficSeries->setVisible(false);
        m_timeSeries->setVisible(true);
        m_charged->setVisible(true);
    }
    m_chartTraffic = false;
    m_chartMinutes = minutes;
    m_chartMonthly = monthly;
    m_chartDay = today;
    // Hours where there are whole hours to show, minutes where there are not.
    qint64 most = 0;
    for (const QList<qint64>* series : {&values, &charged}) {
        if (!series->isEmpty())
            most = qMax(most, *std::max_element(series->cbegin(), series->cend()));
    }
    const qreal unit = most >= 3600 ? 3600.0 : 60.0;
    m_unit = unit;
    m_axisY->setTitleText(unit == 3600.0 ? tr("часы") : tr("минуты"));
    m_bars->remove(0, m_bars->count());
    for (const qint64 value : values)
        m_bars->append(qreal(value) / unit);
    QList<QPointF> points;
    for (int i = 0; i < charged.size(); ++i)
        points.append(QPointF(i, qreal(charged.at(i)) / unit));
    m_charged->replace(points);
    labelBars(int(values.size()), monthly, today);
    m_chart->setTitle(monthly
                          ? tr("Последние 12 месяцев")
                          : tr("Последние 30 дней, по %1").arg(today.toString(QStringLiteral("dd.MM.yy"))));
    // A screen reader cannot read the bars: it reads what they add up to.
    m_chartView->setAccessibleName(summary);
    m_chartView->setAccessibleDescription(m_chart->title());
    scaleValues(qreal(most) / unit);
}

void StatisticsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyPalette();
}

void StatisticsWindow::applyPalette()
{
    // The chart's own themes know nothing of the desktop's colours: it takes them from the palette.
    const QPalette colours = palette();
    m_chart->setBackgroundBrush(colours.base());
    m_chart->setBackgroundPen(Qt::NoPen);
    m_chart->setTitleBrush(colours.text());
    m_chartView->setBackgroundBrush(colours.window());
    for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(m_axisX), static_cast<QAbstractAxis*>(m_axisY)}) {
        axis->setLabelsBrush(colours.text());
        axis->setTitleBrush(colours.text());
        axis->setLinePenColor(colours.color(QPalette::Mid));
        axis->setGridLineColor(colours.color(QPalette::Midlight));
    }
    if (m_trafficSeries) {
        // Sent stands over received in the same hue, lighter.
        m_receivedBars->setColor(colours.color(QPalette::Highlight));
        m_receivedBars->setBorderColor(colours.color(QPalette::Highlight));
        m_sentBars->setColor(colours.color(QPalette::Highlight).lighter(160));
        m_sentBars->setBorderColor(colours.color(QPalette::Highlight));
    }
    m_bars->setColor(colours.color(QPalette::Highlight));
    m_bars->setBorderColor(colours.color(QPalette::Highlight));
    QPen line(colours.color(QPalette::Text));
    line.setWidthF(2);
    m_charged->setPen(line);
    m_chart->legend()->setLabelBrush(colours.text());
}

QStringList StatisticsWindow::axisLabels() const
{
    return m_axisX->categoriesLabels();
}

QList<qreal> StatisticsWindow::charged() const
{
    QList<qreal> values;
    for (const QPointF& point : m_charged->points())
        values.append(point.y() * m_unit / 3600.0);
    return values;
}

QList<qreal> StatisticsWindow::bars() const
{
    QList<qreal> values;
    for (int i = 0; i < m_bars->count(); ++i)
        values.append(m_bars->at(i) * m_unit / 3600.0);
    return values;
}

void StatisticsWindow::exportCsv()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Экспорт в CSV"),
                                                      QDir::home().filePath(QStringLiteral("quellora.csv")),
                                                      QStringLiteral("CSV (*.csv)"));
    if (!path.isEmpty())
        exportCsvTo(path);
}

void StatisticsWindow::exportCsvTo(const QString& path)
{
    // The program writes it: the state file's careful write and the descriptors held back for it are its own.
    QString cause;
    if (!m_source.exportCsv(path, &cause))
        m_forecast->setText(tr("Файл %1 не записан: %2").arg(path, cause));
}
