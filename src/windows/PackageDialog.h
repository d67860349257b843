#pragma once

#include "core/Package.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimeEdit;

// Меню → Пакет…: what the operator sold beside the time, a volume in МБ or ГБ, a date it is valid until
// (to the day's end, or to a time of it), and whether the time has no limit. Everything left unticked is
// no package. It begins with the package set now, so that only what changes needs typing.
class PackageDialog : public QDialog
{
    Q_OBJECT

public:
    // now: the earliest end the date may be given.
    PackageDialog(const Package& package, const QDateTime& now, QWidget* parent = nullptr);

    QCheckBox* volumeBox() const { return m_volumeBox; }
    QLineEdit* amountEdit() const { return m_amount; }
    QComboBox* unitBox() const { return m_unit; }
    QCheckBox* dateBox() const { return m_dateBox; }
    QDateEdit* dateEdit() const { return m_date; }
    QCheckBox* timeBox() const { return m_timeBox; }
    QTimeEdit* timeEdit() const { return m_time; }
    QCheckBox* unlimitedBox() const { return m_unlimited; }
    QPushButton* okButton() const { return m_okButton; }

    // The package's terms entered, the whole volume left (no key, no end), once OK is enabled.
    std::optional<Package> entered() const;

private:
    void update();

    QDateTime m_now;
    QCheckBox* m_volumeBox;
    QLineEdit* m_amount;
    QComboBox* m_unit;
    QCheckBox* m_dateBox;
    QDateEdit* m_date;
    QCheckBox* m_timeBox;
    QTimeEdit* m_time;
    QCheckBox* m_unlimited;
    QPushButton* m_okButton;
};
