#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

class Account;
class AccountView;

class QLabel;
class QLineEdit;
class QPushButton;

// The dialog that takes a newly bought card's hours, minutes and seconds.
class NewCardDialog : public QDialog
{
    Q_OBJECT

public:
    NewCardDialog(Account& account, AccountView& view, QWidget* parent = nullptr);

    QLineEdit* box(int index) const { return m_boxes.at(size_t(index)); }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // Who takes the confirmed card in the account's place: the session, which asks of the package.
    void setTaker(std::function<void(qint16, quint8, quint8)> taker) { m_taker = std::move(taker); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void textChanged(int index);
    void okClicked();

    Account& m_account;
    AccountView& m_view;
    std::array<QLineEdit*, 3> m_boxes {};
    // Each box's value after its last change; empty when the box holds anything but digits or a number
    // too large for a card.
    std::array<std::optional<int>, 3> m_values {0, 0, 0};
    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    std::function<void(qint16, quint8, quint8)> m_taker;
};
