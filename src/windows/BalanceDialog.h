#pragma once

#include <QDialog>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Меню → Уточнить остаток…: the time left on the card as the operator reports it, and with a package of a
// volume its volume left too. Nothing is lost by it, so it asks no question; what was left before it stays
// in view.
class BalanceDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BalanceDialog(qint64 secondsLeft, QWidget* parent = nullptr);
    // volumeLeft: the package's volume left in bytes; none without a volume.
    BalanceDialog(qint64 secondsLeft, std::optional<qint64> volumeLeft, QWidget* parent = nullptr);

    QLineEdit* box(int index) const { return m_boxes.at(size_t(index)); }
    QLabel* currentLabel() const { return m_current; }
    QPushButton* okButton() const { return m_okButton; }
    QLineEdit* volumeEdit() const { return m_volume; }
    QComboBox* volumeUnit() const { return m_volumeUnit; }
    // The time left entered, once OK is enabled.
    std::optional<qint64> entered() const;
    // The volume left entered in bytes, once OK is enabled; none without a package's volume.
    std::optional<qint64> enteredVolume() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChanged(int index);
    void updateOk();

    std::array<QLineEdit*, 3> m_boxes {};
    std::array<std::optional<int>, 3> m_values {};
    QLabel* m_current;
    QLineEdit* m_volume = nullptr;
    QComboBox* m_volumeUnit = nullptr;
    QPushButton* m_okButton;
};
