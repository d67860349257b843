#pragma once

#include "core/PackageLevels.h"
#include "core/VolumeRule.h"

#include <QGroupBox>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// The settings dialog's «Пакет»: when the package's warnings are told, which bytes count and the unit
// each connection is rounded up to. The levels are typed as a list, «;» between them, as the decimal comma
// is the amounts' own.
class PackageGroup : public QGroupBox
{
    Q_OBJECT

public:
    PackageGroup(const PackageLevels& levels, const VolumeRule& rule, QWidget* parent = nullptr);

    // What the group shows now; only where problem() is empty.
    PackageLevels levels() const;
    VolumeRule rule() const;
    // Why what it shows cannot be kept; empty when it can.
    QString problem() const;

    QLineEdit* volumeLevelsEdit() const { return m_volumeLevels; }
    QLineEdit* dayLevelsEdit() const { return m_dayLevels; }
    QCheckBox* lastDayNoonBox() const { return m_lastDayNoon; }
    QRadioButton* bothButton() const { return m_both; }
    QRadioButton* receivedOnlyButton() const { return m_receivedOnly; }
    QSpinBox* unitBox() const { return m_unit; }

    // The levels as the group shows them, and back: false, leaving levels, where the text is no list of
    // them (an amount without its unit, a level of nothing, more than ten).
    static QString volumeText(const QList<qint64>& levels);
    static bool parseVolumes(const QString& text, QList<qint64>& levels);
    static QString dayText(const QList<qint32>& levels);
    static bool parseDays(const QString& text, QList<qint32>& levels);

private:
    // A hand-written figure the group cannot show exactly (1234567890 bytes, a unit of 1500 bytes) is
    // kept as it was while the user leaves its field as it was shown.
    PackageLevels m_shownLevels;
    VolumeRule m_shownRule;
    QString m_shownVolumeText;
    QLineEdit* m_volumeLevels;
    QLineEdit* m_dayLevels;
    QCheckBox* m_lastDayNoon;
    QRadioButton* m_both;
    QRadioButton* m_receivedOnly;
    QSpinBox* m_unit;
    int m_shownUnit;
};
