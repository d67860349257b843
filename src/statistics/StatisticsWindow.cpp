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
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

const char16_t* const monthNames[]
    = {u"янв", u"фев", u"мар", u"апр", u"май", u"июн", u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"};

} // namespace

StatisticsWindow::StatisticsWindow(Account& account, JournalRecorder& recorder, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_account(account)
    , m_recorder(recorder)
    , m_chart(new QChart)
    , m_chartView(new QChartView(m_chart, this))
    , m_bars(new QBarSet(QStringLiteral("Часы в сети")))
    , m_axisX(new QCategoryAxis)
    , m_axisY(new QValueAxis)
    , m_days(new QRadioButton(QStringLiteral("30 дней"), this))
    , m_months(new QRadioButton(QStringLiteral("12 месяцев"), this))
    , m_totals(new QLabel(this))
    , m_forecast(new QLabel(this))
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
    m_chart->legend()->hide();
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setGridLineVisible(false);
    QFont labels = m_axisX->labelsFont();
    labels.setPointSizeF(labels.pointSizeF() * 0.85);
    m_axisX->setLabelsFont(labels);
    m_chartView->setMinimumHeight(300);
    m_days->setChecked(true);
    connect(m_days, &QRadioButton::toggled, this, &StatisticsWindow::refresh);

    m_forecast->setWordWrap(true);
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
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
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
    layout->addWidget(explanation);
    layout->addWidget(m_table, 1);
    resize(640, 720);
    // Closing changes nothing, so the keys of any viewer do it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    // While it is open it follows the journal, which takes the counted time at every save.
    auto* follow = new QTimer(this);
    follow->setInterval(5000);
    connect(follow, &QTimer::timeout, this, &StatisticsWindow::refresh);
    follow->start();
}

void StatisticsWindow::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}

void StatisticsWindow::refresh()
{
    Journal* journal = m_recorder.journal();
    const QMap<QDate, qint32> days = journal ? journal->days() : QMap<QDate, qint32>();
    const QDateTime now = QDateTime::currentDateTime();
    const UsageStatistics statistics(days, journal ? journal->dayCards() : QMap<QDate, QString>(), now);

    const bool monthly = m_months->isChecked();
    const QList<qint64> values = monthly ? statistics.lastMonths(12) : statistics.lastDays(30);
    // Hours where there are whole hours to show, minutes where there are not.
    const qint64 most = values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
    const qreal unit = most >= 3600 ? 3600.0 : 60.0;
    m_unit = unit;
    m_axisY->setTitleText(unit == 3600.0 ? QStringLiteral("часы") : QStringLiteral("минуты"));
    m_bars->remove(0, m_bars->count());
    for (const qint64 value : values)
        m_bars->append(qreal(value) / unit);
    // The bars stand at 0, 1, 2, ...; each label stands under its bar. Every month is named, and every
    // fifth day, counted back from today: a day's bar is narrower than its date.
    for (const QString& label : m_axisX->categoriesLabels())
        m_axisX->remove(label);
    m_axisX->setRange(-0.5, qreal(values.size()) - 0.5);
    for (int i = 0; i < values.size(); ++i) {
        const int back = int(values.size()) - 1 - i;
        if (monthly)
            m_axisX->append(QString::fromUtf16(monthNames[now.date().addMonths(-back).month() - 1]), i);
        else if (back % 5 == 0)
            m_axisX->append(now.date().addDays(-back).toString(QStringLiteral("dd.MM")), i);
    }
    m_chart->setTitle(monthly ? QStringLiteral("Последние 12 месяцев")
                              : QStringLiteral("Последние 30 дней, по %1")
                                    .arg(now.date().toString(QStringLiteral("dd.MM.yy"))));
    const qreal top = qreal(most) / unit;
    m_axisY->setLabelFormat(top < 1       ? QStringLiteral("%.2f")
                                : top < 5 ? QStringLiteral("%.1f")
                                          : QStringLiteral("%.0f"));
    m_axisY->setRange(0, most > 0 ? qreal(most) / unit * 1.1 : 1.0);
    m_axisY->applyNiceNumbers();

    const AccountState& state = m_account.state();
    m_totals->setText(
        QStringLiteral("Сегодня: %1   Неделя: %2   Месяц: %3   Эта карта: %4\n"
                       "В среднем в день: за 7 дней %5, за 30 дней %6")
            .arg(UsageStatistics::durationText(statistics.today()),
                 UsageStatistics::durationText(statistics.thisWeek()),
                 UsageStatistics::durationText(statistics.thisMonth()),
                 UsageStatistics::durationText(statistics.onCard(m_account.preferences().cardKey)),
                 UsageStatistics::durationText(statistics.averagePerDay(7)),
                 UsageStatistics::durationText(statistics.averagePerDay(30))));
    m_forecast->setText(statistics.forecast(state.cardTotalSeconds()));
    m_model->setJournal(journal);
}

QStringList StatisticsWindow::axisLabels() const
{
    return m_axisX->categoriesLabels();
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
    if (!CsvExport::write(path, m_recorder.journal()->stretches(), &cause))
        m_forecast->setText(QStringLiteral("Файл %1 не записан: %2").arg(path, cause));
}
