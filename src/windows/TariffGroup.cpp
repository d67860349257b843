/*
 * Shows a Tariff in widgets and reads it back from them. The constructor sets the widgets from the
 * tariff given and keeps no reference to it, so edits live in the widgets until tariff() collects
 * them. problem() is to be asked first, since tariff() returns the values unchecked.
 */
#include "TariffGroup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>

namespace {

QSpinBox* secondsBox(int least, int value, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    // The range comes before the value: a new spin box stops at 99, and a value of 300 set first
    // would be cut to that.
    box->setRange(least, Tariff::maxUnit);
    box->setSuffix(TariffGroup::tr(" с"));
    box->setValue(value);
    return box;
}

QTimeEdit* timeEdit(const QTime& time, QWidget* parent)
{
    auto* edit = new QTimeEdit(time, parent);
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    return edit;
}

} // namespace

TariffGroup::TariffGroup(const Tariff& tariff, QWidget* parent)
    : QGroupBox(tr("Тариф"), parent)
    , m_perSecond(new QRadioButton(tr("посекундно"), this))
    , m_perUnit(new QRadioButton(tr("за каждую начатую единицу:"), this))
    , m_unit(secondsBox(1, tariff.unitSeconds, this))
    , m_firstUnit(secondsBox(0, tariff.firstUnitSeconds, this))
    , m_freeHours(new QCheckBox(tr("Бесплатные часы: с"), this))
    , m_freeFrom(timeEdit(tariff.freeFrom, this))
    , m_freeTo(timeEdit(tariff.freeTo, this))
{
    setObjectName(QStringLiteral("tariffGroup"));
    (tariff.perUnit ? m_perUnit : m_perSecond)->setChecked(true);
    m_freeHours->setChecked(tariff.freeHours);
    // Qt shows this text in place of the box's least value, here 0. value() still returns 0.
    m_firstUnit->setSpecialValueText(tr("как единица"));
    m_unit->setAccessibleName(tr("Единица списания, секунд"));
    m_firstUnit->setAccessibleName(tr("Первая единица подключения, секунд"));
    m_freeFrom->setAccessibleName(tr("Бесплатные часы: начало"));
    m_freeTo->setAccessibleName(tr("Бесплатные часы: конец"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("Списание:"), this), 0, 0);
    layout->addWidget(m_perSecond, 0, 1);
    layout->addWidget(m_perUnit, 1, 1);
    layout->addWidget(m_unit, 1, 2);
    auto* first = new QLabel(tr("Первая единица подключения:"), this);
    first->setBuddy(m_firstUnit);
    layout->addWidget(first, 2, 0, 1, 2);
    layout->addWidget(m_firstUnit, 2, 2);
    auto* window = new QHBoxLayout;
    window->addWidget(m_freeHours);
    window->addWidget(m_freeFrom);
    window->addWidget(new QLabel(tr("до"), this));
    window->addWidget(m_freeTo);
    window->addStretch();
    layout->addLayout(window, 3, 0, 1, 3);

    // Following one button of the pair is enough, as choosing either toggles both. The first
    // states were set before these connections, so enableChoices is called once directly.
    connect(m_perUnit, &QRadioButton::toggled, this, &TariffGroup::enableChoices);
    connect(m_freeHours, &QCheckBox::toggled, this, &TariffGroup::enableChoices);
    enableChoices();
}

void TariffGroup::enableChoices()
{
    m_unit->setEnabled(m_perUnit->isChecked());
    m_firstUnit->setEnabled(m_perUnit->isChecked());
    m_freeFrom->setEnabled(m_freeHours->isChecked());
    m_freeTo->setEnabled(m_freeHours->isChecked());
}

// Disabled boxes are read too, so a unit of 60 is kept while charging is by the second.
Tariff TariffGroup::tariff() const
{
    Tariff tariff;
    tariff.perUnit = m_perUnit->isChecked();
    tariff.unitSeconds = m_unit->value();
    tariff.firstUnitSeconds = m_firstUnit->value();
    tariff.freeHours = m_freeHours->isChecked();
    tariff.freeFrom = m_freeFrom->time();
    tariff.freeTo = m_freeTo->time();
    return tariff;
}

QString TariffGroup::problem() const
{
    // Equal times matter only while free hours are on. A start later than the end, such as 23:00
    // to 07:00, is accepted.
    if (m_freeHours->isChecked() && m_freeFrom->time() == m_freeTo->time())
        return tr("Бесплатные часы должны кончаться в другое время, чем начинаются.");
    return QString();
}
