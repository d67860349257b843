/*
 * Edits warning levels and the counting rule of a package, with lists typed as text. The
 * constructor shows the given values and remembers them; levels() and rule() start from those
 * remembered values and replace what the fields cover. The parse functions serve both problem(),
 * which explains bad input, and levels(), which ignores their verdict, so problem() has to be
 * asked first. A volume list or unit still as it was shown gives back the original figure, not the
 * rounded one on screen.
 */
#include "PackageGroup.h"

#include "core/ByteSize.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>

#include <algorithm>
#include <functional>

namespace {

// As the settings file takes them.
constexpr qint64 mostVolume = 1'000'000'000'000'000;
// Used by parseDays as the limit and by problem() in its message, so the two agree.
constexpr qint32 mostDays = 3660;

// Blank items are dropped: "3; ;1;" gives 3 and 1. An empty text gives an empty list, which the
// parse functions accept as no levels.
QStringList itemsOf(const QString& text)
{
    QStringList items;
    for (const QString& item : text.split(QLatin1Char(';'))) {
        if (!item.trimmed().isEmpty())
            items.append(item.trimmed());
    }
    return items;
}

// Stores the levels largest first and without duplicates, so "1; 3; 1" becomes 3, 1. The limit
// counts the items as typed, before duplicates go. On false, levels is untouched; read is the
// caller's working list and is changed.
template<typename Number>
bool takeSorted(QList<Number>& read, QList<Number>& levels)
{
    if (read.size() > PackageLevels::maxLevels)
        return false;
    // std::unique removes only neighbouring duplicates, so the list has to be sorted first.
    std::sort(read.begin(), read.end(), std::greater<Number>());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    levels = read;
    return true;
}

// Text is a callable that turns one level into its text. The separator is the one itemsOf splits
// at, with a blank that it trims off again.
template<typename Number, typename Text>
QString joined(const QList<Number>& levels, Text text)
{
    QStringList texts;
    for (const Number level : levels)
        texts.append(text(level));
    return texts.join(QStringLiteral("; "));
}

} // namespace

// The remembered volume text is built before the field that shows it, which relies on the order of
// the members in the class. The unit is rounded up to whole КБ, so 1500 bytes are shown as 2 and a
// small unit never appears as 0, which the field shows as no rounding.
PackageGroup::PackageGroup(const PackageLevels& levels, const VolumeRule& rule, QWidget* parent)
    : QGroupBox(tr("Пакет"), parent)
    , m_shownLevels(levels)
    , m_shownRule(rule)
    , m_shownVolumeText(volumeText(levels.volumeLevels))
    , m_volumeLevels(new QLineEdit(m_shownVolumeText, this))
    , m_dayLevels(new QLineEdit(dayText(levels.dayLevels), this))
    , m_lastDayNoon(new QCheckBox(tr("в полдень последнего дня"), this))
    , m_both(new QRadioButton(tr("принятые и отправленные"), this))
    , m_receivedOnly(new QRadioButton(tr("только принятые"), this))
    , m_unit(new QSpinBox(this))
    , m_shownUnit(int((rule.unitBytes + ByteSize::kilobyte - 1) / ByteSize::kilobyte))
{
    setObjectName(QStringLiteral("packageGroup"));
    m_volumeLevels->setPlaceholderText(tr("например 1 ГБ; 100 МБ"));
    m_volumeLevels->setAccessibleName(tr("Уровни остатка трафика пакета"));
    m_dayLevels->setPlaceholderText(tr("например 3; 1"));
    m_dayLevels->setAccessibleName(tr("Уровни дней до конца срока пакета"));
    m_lastDayNoon->setChecked(levels.lastDayNoon);
    (rule.receivedOnly ? m_receivedOnly : m_both)->setChecked(true);
    // The range comes before the value, because a spin box cuts a value to the range it has at
    // that moment, by default 0 to 99.
    m_unit->setRange(0, int(VolumeRule::maxUnit / ByteSize::kilobyte));
    m_unit->setSuffix(tr(" КБ"));
    // A spin box shows this text in place of its minimum, here 0.
    m_unit->setSpecialValueText(tr("не округлять"));
    m_unit->setValue(m_shownUnit);
    m_unit->setAccessibleName(tr("Единица объёма на подключение, КБ"));

    auto* layout = new QGridLayout(this);
    auto* volume = new QLabel(tr("Предупреждать при остатке:"), this);
    volume->setBuddy(m_volumeLevels);
    layout->addWidget(volume, 0, 0);
    layout->addWidget(m_volumeLevels, 0, 1);
    auto* days = new QLabel(tr("и за дней до срока:"), this);
    days->setBuddy(m_dayLevels);
    layout->addWidget(days, 1, 0);
    auto* dayRow = new QHBoxLayout;
    dayRow->addWidget(m_dayLevels, 1);
    dayRow->addWidget(m_lastDayNoon);
    layout->addLayout(dayRow, 1, 1);
    layout->addWidget(new QLabel(tr("Считать:"), this), 2, 0);
    auto* counted = new QHBoxLayout;
    counted->addWidget(m_both);
    counted->addWidget(m_receivedOnly);
    counted->addStretch();
    layout->addLayout(counted, 2, 1);
    auto* unit = new QLabel(tr("Округлять подключение до:"), this);
    unit->setBuddy(m_unit);
    layout->addWidget(unit, 3, 0);
    layout->addWidget(m_unit, 3, 1, Qt::AlignLeft);
}

QString PackageGroup::volumeText(const QList<qint64>& levels)
{
    return joined(levels, &ByteSize::text);
}

bool PackageGroup::parseVolumes(const QString& text, QList<qint64>& levels)
{
    // The units as ByteSize writes them, in any case.
    const QList<std::pair<QString, qint64>> units {
        {QCoreApplication::translate("ByteSize", "КБ").toUpper(), ByteSize::kilobyte},
        {QCoreApplication::translate("ByteSize", "МБ").toUpper(), ByteSize::megabyte},
        {QCoreApplication::translate("ByteSize", "ГБ").toUpper(), ByteSize::gigabyte}};
    // The amount, then its unit with or without a blank between: "100МБ" as well as "100 МБ".
    static const QRegularExpression form(QStringLiteral("^(.*?)\\s*(\\D+)$"));
    // Items are gathered here first, so a bad one later in the list leaves the caller's levels as
    // they were.
    QList<qint64> read;
    for (const QString& item : itemsOf(text)) {
        // The unit is the run of non-digits at the item's end: "1,5 ГБ" splits into "1,5" and
        // "ГБ". A bare "100" does not match and is refused, since its unit would be a guess.
        const QRegularExpressionMatch match = form.match(item);
        if (!match.hasMatch())
            return false;
        const QString unitName = match.captured(2).toUpper();
        qint64 unit = 0;
        for (const auto& [name, size] : units) {
            if (name == unitName)
                unit = size;
        }
        // Still 0 when the name matched none of the three units.
        if (unit == 0)
            return false;
        // An amount of zero or less is refused, as is one above mostVolume.
        const qint64 bytes = ByteSize::parse(match.captured(1), unit);
        if (bytes <= 0 || bytes > mostVolume)
            return false;
        read.append(bytes);
    }
    return takeSorted(read, levels);
}

QString PackageGroup::dayText(const QList<qint32>& levels)
{
    return joined(levels, [](qint32 days) { return QString::number(days); });
}

bool PackageGroup::parseDays(const QString& text, QList<qint32>& levels)
{
    QList<qint32> read;
    for (const QString& item : itemsOf(text)) {
        bool ok = false;
        // The whole item must be a number, so "1,5" and "3 дня" fail as "0" and "3661" do.
        const int days = item.toInt(&ok);
        if (!ok || days <= 0 || days > mostDays)
            return false;
        read.append(days);
    }
    return takeSorted(read, levels);
}

PackageLevels PackageGroup::levels() const
{
    // Copied from what was shown, so that a volume list left alone, or one that does not parse,
    // keeps its old levels.
    PackageLevels levels = m_shownLevels;
    // Left as shown, the levels read from the file stay exact.
    if (m_volumeLevels->text() != m_shownVolumeText)
        parseVolumes(m_volumeLevels->text(), levels.volumeLevels);
    // Days are whole numbers and their text shows them exactly, so they are read back without
    // comparing the text first.
    parseDays(m_dayLevels->text(), levels.dayLevels);
    levels.lastDayNoon = m_lastDayNoon->isChecked();
    return levels;
}

VolumeRule PackageGroup::rule() const
{
    VolumeRule rule = m_shownRule;
    rule.receivedOnly = m_receivedOnly->isChecked();
    // A unit of 1500 bytes, shown as 2, stays 1500 while the field says 2, even if the user
    // changed it and came back. Setting 3 stores three whole kilobytes.
    if (m_unit->value() != m_shownUnit)
        rule.unitBytes = qint64(m_unit->value()) * ByteSize::kilobyte;
    return rule;
}

// Reports one problem at a time, volumes before days. The parsed lists are thrown away; what
// counts is whether the text can be read.
QString PackageGroup::problem() const
{
    QList<qint64> volumes;
    // What was shown is what the file holds, even where its text would not read back the same.
    if (m_volumeLevels->text() != m_shownVolumeText && !parseVolumes(m_volumeLevels->text(), volumes))
        return tr("Уровни трафика пакета введите через «;» с единицей, например 1 ГБ; 100 МБ "
                  "(не больше %1).")
            .arg(PackageLevels::maxLevels);
    QList<qint32> days;
    if (!parseDays(m_dayLevels->text(), days))
        return tr("Дни до конца срока пакета введите через «;», например 3; 1 (от 1 до %1, не "
                  "больше %2).")
            .arg(QString::number(mostDays), QString::number(PackageLevels::maxLevels));
    return QString();
}
