#include "StatisticsWindow.h"

#include "StretchModel.h"
#include "core/Account.h"
#include "core/JournalRecorder.h"
#include "core/UsageStatistics.h"
#include "journal/CsvExport.h"

#include <QBarSeries>
#include <QBarSet>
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
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

const char16_t* const monthNames[]
    = {u"янв", u"фев", u"мар", u"апр", u"май", u"июн", u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"};

// The days from one map into another one by one: QMap's insert of a whole map merges all of years of days
// each time, a second apart.
template<typename Value>
void insertEach(QMap<QDate, Value>& into, const QMap<QDate, Value>& days)
{
    for (auto day = days.cbegin(); day != days.cend(); ++day)
        into.insert(day.key(), day.value());
}

} // namespace

StatisticsWindow::StatisticsWindow(Account& account, JournalRecorder& recorder, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_account(account)
    , m_recorder(recorder)
    , m_chart(new QChart)
    , m_chartView(new QChartView(m_chart, this))
    , m_bars(new QBarSet(QStringLiteral("В сети")))
    , m_charged(new QLineSeries)
    , m_axisX(new QCategoryAxis)
    , m_axisY(new QValueAxis)
    , m_days(new QRadioButton(QStringLiteral("30 дней"), this))
    , m_months(new QRadioButton(QStringLiteral("12 месяцев"), this))
    , m_totals(new QLabel(this))
    , m_forecast(new QLabel(this))
    , m_corrections(new QLabel(this))
    , m_table(new QTableView(this))
    , m_model(new StretchModel(this))
    , m_export(new QPushButton(QStringLiteral("Экспорт в CSV…"), this))
{
    setObjectName(QStringLiteral("statisticsWindow"));
    setWindowTitle(QStringLiteral("Статистика"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* series = new QBarSeries;
    series->append(m_bars);
    m_chart->addSeries(series);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    series->attachAxis(m_axisX);
    series->attachAxis(m_axisY);
    // Over the bars, what the tariff took off the card: the same as counted, per second.
    m_charged->setName(QStringLiteral("Списано с карты"));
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
    m_table->setAccessibleName(QStringLiteral("Отрезки в сети"));
    applyPalette();
    m_days->setChecked(true);
    connect(m_days, &QRadioButton::toggled, this, &StatisticsWindow::refresh);

    m_forecast->setWordWrap(true);
    m_corrections->setWordWrap(true);
    m_corrections->hide();
    auto* explanation = new QLabel(UsageStatistics::forecastExplanation(), this);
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
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(m_export, &QPushButton::clicked, this, &StatisticsWindow::exportCsv);

    auto* switches = new QHBoxLayout;
    switches->addWidget(m_days);
    switches->addWidget(m_months);
    switches->addStretch();
    switches->addWidget(m_export);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(switches);
    layout->addWidget(m_chartView);
    layout->addWidget(m_totals);
    layout->addWidget(m_forecast);
    layout->addWidget(m_corrections);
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
    for (int column = 0; column < header->count(); ++column)
        columns += qMax(header->sectionSizeHint(column), view->sizeHintForColumn(column));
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

QList<Stretch> StatisticsWindow::liveStretches() const
{
    QList<Stretch> live = m_recorder.unwritten();
    if (const auto& running = m_recorder.runningStretch())
        live.append(*running);
    return live;
}

void StatisticsWindow::refresh()
{
    Journal* journal = m_recorder.journal();
    const QDateTime now = QDateTime::currentDateTime();
    const QList<Stretch> live = liveStretches();
    // Years of days are read once; each refresh reads again only the days that can still change: today's
    // and those of stretches memory still holds.
    QDate first = now.date();
    for (const Stretch& stretch : live)
        first = qMin(first, stretch.day);
    // A first run's journal gets the card file's days once it is ready; they are days long past.
    const bool historyTaken = m_recorder.takeInHistory();
    if (journal != m_readJournal || now.date() != m_readDay
        || (journal && journal->openings() != m_readOpenings) || historyTaken != m_readHistoryTaken) {
        m_readJournal = journal;
        m_readHistoryTaken = historyTaken;
        m_readDay = now.date();
        m_readOpenings = journal ? journal->openings() : 0;
        Journal::Days days = journal ? journal->allDaysFrom(QDate()) : Journal::Days();
        m_dayTotals = std::move(days.seconds);
        m_dayCharged = std::move(days.charged);
        m_dayCards = std::move(days.cards);
        m_cardTotal.forget();
    } else if (journal) {
        const Journal::Days days = journal->allDaysFrom(first);
        m_dayTotals.erase(m_dayTotals.lowerBound(first), m_dayTotals.end());
        insertEach(m_dayTotals, days.seconds);
        m_dayCharged.erase(m_dayCharged.lowerBound(first), m_dayCharged.end());
        insertEach(m_dayCharged, days.charged);
        insertEach(m_dayCards, days.cards);
    }
    // What the journal does not hold yet is counted all the same.
    for (const Stretch& stretch : live) {
        m_dayTotals[stretch.day] += stretch.seconds - stretch.recorded;
        m_dayCharged[stretch.day] += stretch.charged - stretch.chargedRecorded;
        if (!m_dayCards.contains(stretch.day))
            m_dayCards.insert(stretch.day, stretch.card);
    }
    if (!journal || journal->revision() != m_readRevision) {
        m_readRevision = journal ? journal->revision() : 0;
        m_model->setJournal(journal);
        showCorrections(journal ? journal->corrections() : QList<BalanceCorrection>());
    }
    m_model->setLive(live);
    UsageStatistics statistics(m_dayTotals, m_dayCards, now);
    statistics.setCharged(m_dayCharged);
    // The days before first are as the last refresh left them.
    const QString& card = m_account.cardMemory().cardKey();
    statistics.setOnCard(card, m_cardTotal.total(m_dayCharged, m_dayCards, card, first));
    showStatistics(statistics);
}

void StatisticsWindow::showCorrections(const QList<BalanceCorrection>& corrections)
{
    // The last few, newest first.
    QStringList corrected;
    for (auto it = corrections.crbegin(); it != corrections.crend() && corrected.size() < 3; ++it)
        corrected.append(QStringLiteral("%1: с %2 на %3")
                             .arg(it->at.toLocalTime().toString(QStringLiteral("dd.MM.yy hh:mm")),
                                  UsageStatistics::durationText(it->from),
                                  UsageStatistics::durationText(it->to)));
    m_corrections->setText(QStringLiteral("Остаток уточнён — ") + corrected.join(QStringLiteral("; ")));
    m_corrections->setVisible(!corrected.isEmpty());
}

void StatisticsWindow::showStatistics(const UsageStatistics& statistics)
{
    const QDateTime& now = statistics.now();
    const bool monthly = m_months->isChecked();
    const QList<qint64> values = monthly ? statistics.lastMonths(12) : statistics.lastDays(30);
    const QList<qint64> charged = monthly ? statistics.lastMonths(12, UsageStatistics::Series::Charged)
                                          : statistics.lastDays(30, UsageStatistics::Series::Charged);
    showChart(values, charged, monthly, now.date());
    const AccountState& state = m_account.state();
    m_totals->setText(
        QStringLiteral("Сегодня: %1   Неделя: %2   Месяц: %3   Эта карта: %4\n"
                       "В среднем в день: за 7 дней %5, за 30 дней %6")
            .arg(UsageStatistics::durationText(statistics.today()),
                 UsageStatistics::durationText(statistics.thisWeek()),
                 UsageStatistics::durationText(statistics.thisMonth()),
                 UsageStatistics::durationText(statistics.onCard(m_account.cardMemory().cardKey())),
                 UsageStatistics::durationText(statistics.averagePerDay(7)),
                 UsageStatistics::durationText(statistics.averagePerDay(30))));
    m_forecast->setText(statistics.forecast(state.cardTotalSeconds()));
}

void StatisticsWindow::showChart(const QList<qint64>& values, const QList<qint64>& charged, bool monthly,
                                 const QDate& today)
{
    // Redrawn when a bar grew by a minute or the day changed, not every second: a second is not a pixel.
    QList<qint64> minutes;
    for (const QList<qint64>* series : {&values, &charged}) {
        for (const qint64 value : *series)
            minutes.append(value / 60);
    }
    if (minutes == m_chartMinutes && monthly == m_chartMonthly && today == m_chartDay)
        return;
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
    m_axisY->setTitleText(unit == 3600.0 ? QStringLiteral("часы") : QStringLiteral("минуты"));
    m_bars->remove(0, m_bars->count());
    for (const qint64 value : values)
        m_bars->append(qreal(value) / unit);
    QList<QPointF> points;
    for (int i = 0; i < charged.size(); ++i)
        points.append(QPointF(i, qreal(charged.at(i)) / unit));
    m_charged->replace(points);
    // The bars stand at 0, 1, 2, ...; each label stands under its bar. Every month is named, and every
    // fifth day, counted back from today: a day's bar is narrower than its date.
    for (const QString& label : m_axisX->categoriesLabels())
        m_axisX->remove(label);
    m_axisX->setRange(-0.5, qreal(values.size()) - 0.5);
    for (int i = 0; i < values.size(); ++i) {
        const int back = int(values.size()) - 1 - i;
        if (monthly)
            m_axisX->append(QString::fromUtf16(monthNames[today.addMonths(-back).month() - 1]), i);
        else if (back % 5 == 0)
            m_axisX->append(today.addDays(-back).toString(QStringLiteral("dd.MM")), i);
    }
    m_chart->setTitle(
        monthly ? QStringLiteral("Последние 12 месяцев")
                : QStringLiteral("Последние 30 дней, по %1").arg(today.toString(QStringLiteral("dd.MM.yy"))));
    // A screen reader cannot read the bars: it reads what they add up to.
    m_chartView->setAccessibleName(chartSummary(values, monthly, today));
    m_chartView->setAccessibleDescription(m_chart->title());
    const qreal top = qreal(most) / unit;
    m_axisY->setLabelFormat(top < 1       ? QStringLiteral("%.2f")
                                : top < 5 ? QStringLiteral("%.1f")
                                          : QStringLiteral("%.0f"));
    m_axisY->setRange(0, most > 0 ? qreal(most) / unit * 1.1 : 1.0);
    m_axisY->applyNiceNumbers();
}

QString StatisticsWindow::chartSummary(const QList<qint64>& values, bool monthly, const QDate& today)
{
    qint64 total = 0;
    for (const qint64 value : values)
        total += value;
    QString text = QStringLiteral("%1: всего %2")
                       .arg(monthly ? QStringLiteral("%1 месяцев").arg(values.size())
                                    : QStringLiteral("%1 дней").arg(values.size()),
                            UsageStatistics::durationText(total));
    if (total == 0)
        return text;
    const auto most = std::max_element(values.cbegin(), values.cend());
    const int back = int(values.cend() - most) - 1;
    const QString when = monthly ? today.addMonths(-back).toString(QStringLiteral("MM.yyyy"))
                                 : today.addDays(-back).toString(QStringLiteral("dd.MM"));
    return text + QStringLiteral(", больше всего %1 — %2").arg(when, UsageStatistics::durationText(*most));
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
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в CSV"),
                                                      QDir::home().filePath(QStringLiteral("quellora.csv")),
                                                      QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty() || !m_recorder.journal())
        return;
    QString cause;
    if (!CsvExport::write(path, CsvExport::csv(m_recorder.journal()->stretches()), &cause))
        m_forecast->setText(QStringLiteral("Файл %1 не записан: %2").arg(path, cause));
}
