#pragma once

#include <QDialog>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Меню → Уточнить остаток…: the time left on the card as the operator reports it. Nothing is lost by it,
// so it asks no question; the time left before it stays in view.
class BalanceDialog : public QDialog
{
    Q_OBJECT

public:
    BalanceDialog(qint64 secondsLeft, QWidget* parent = nullptr);

    QLineEdit* box(int index) const { return m_boxes.at(size_t(index)); }
    QLabel* currentLabel() const { return m_current; }
    QPushButton* okButton() const { return m_okButton; }
    // The time left entered, once OK is enabled.
    std::optional<qint64> entered() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChanged(int index);

    std::array<QLineEdit*, 3> m_boxes {};
    std::array<std::optional<int>, 3> m_values {};
    QLabel* m_current;
    QPushButton* m_okButton;
};
