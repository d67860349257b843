#pragma once

#include "core/Tariff.h"

#include <QGroupBox>

class QCheckBox;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

// The settings dialog's «Тариф»: how the operator takes time off the card.
class TariffGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit TariffGroup(const Tariff& tariff, QWidget* parent = nullptr);

    // What the group shows now.
    Tariff tariff() const;
    // Why what it shows cannot be kept; empty when it can.
    QString problem() const;

    QRadioButton* perSecondButton() const { return m_perSecond; }
    QRadioButton* perUnitButton() const { return m_perUnit; }
    QSpinBox* unitBox() const { return m_unit; }
    QSpinBox* firstUnitBox() const { return m_firstUnit; }
    QCheckBox* freeHoursBox() const { return m_freeHours; }
    QTimeEdit* freeFromEdit() const { return m_freeFrom; }
    QTimeEdit* freeToEdit() const { return m_freeTo; }

private:
    void enableChoices();

    QRadioButton* m_perSecond;
    QRadioButton* m_perUnit;
    QSpinBox* m_unit;
    QSpinBox* m_firstUnit;
    QCheckBox* m_freeHours;
    QTimeEdit* m_freeFrom;
    QTimeEdit* m_freeTo;
};
