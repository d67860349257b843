/*
 * Takes a card's hours, minutes and seconds from three boxes and hands them to the account once
 * the user confirms. Each edit of a box parses it into m_cardVal and decides whether OK is
 * enabled, so a click on OK finds three values already checked. Typing is narrowed by the event
 * filter on the boxes, but pasted text goes round it and is caught when parsed. A No to the
 * question leaves the dialog open as it was.
 */
#include "frmNewCard.h"

#include "core/Account.h"
#include "core/TextRules.h"
#include "platform/Platform.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// The value of a box: its digits as a number; an empty box is 0. Anything but digits, which only a paste
// can bring, or more than a card can hold, gives no value.
std::optional<int> boxValue(const QString& text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // The limit is tested after each digit, so value stays small and a long paste cannot
        // overflow it. Leading zeros do no harm: 007 gives 7.
        value = value * 10 + (c.unicode() - '0');
        if (value > frmNewCard::maxHours)
            return std::nullopt;
    }
    return int(value);
}

} // namespace

frmNewCard::frmNewCard(Account& account, Platform& platform, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_account(account)
    , m_platform(platform)
    , m_kOK(new QPushButton(QStringLiteral("OK"), this))
    , m_kNO(new QPushButton(QStringLiteral("Отмена"), this))
{
    setObjectName(QStringLiteral("frmNewCard"));
    setWindowTitle(QStringLiteral("Новая интернет карта"));
    setFixedSize(193, 87);

    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(9.75);
    const QString captions[] = {QStringLiteral("Часы"), QStringLiteral("Минуты"), QStringLiteral("Секунды")};
    const int lefts[] = {8, 56, 120};
    for (int i = 0; i < 3; ++i) {
        QLabel* label = new QLabel(captions[i], this);
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        label->setFont(bold);
        label->move(lefts[i], 8);
        label->adjustSize();

        QLineEdit* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("Text1_%1").arg(i));
        box->setFont(bold);
        box->setGeometry(lefts[i], 24, 41, 25);
        // The hours box starts empty and takes more than two digits. The zeros are set before
        // textChanged is connected, so they do not pass through boxValue().
        if (i > 0) {
            box->setText(QStringLiteral("0"));
            box->setMaxLength(2);
        }
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this, i] { textChanged(i); });
        m_text1.at(size_t(i)) = box;
    }
    setTabOrder(m_text1[0], m_text1[1]);
    setTabOrder(m_text1[1], m_text1[2]);
    setTabOrder(m_text1[2], m_kOK);
    setTabOrder(m_kOK, m_kNO);

    m_kOK->setObjectName(QStringLiteral("kOK"));
    m_kOK->setGeometry(8, 56, 81, 25);
    m_kOK->setEnabled(false);
    m_kOK->setDefault(true);
    connect(m_kOK, &QPushButton::clicked, this, &frmNewCard::okClicked);
    m_kNO->setObjectName(QStringLiteral("kNO"));
    m_kNO->setGeometry(104, 56, 81, 25);
    // Otherwise this button would become the default in place of OK while it has the focus.
    m_kNO->setAutoDefault(false);
    connect(m_kNO, &QPushButton::clicked, this, &QDialog::reject);

    m_text1[0]->setFocus();
    // On a 1920x1080 screen at the origin the centre is (959, 539), which puts the 193x87 dialog
    // at (863, 496).
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

bool frmNewCard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // Only digits and Backspace reach a box; keys that type no character go on as usual.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Backspace carries a control character, which is not printable, so it passes. isDigit()
        // accepts the digits of other scripts too, hence the limit of 128.
        if (!text.isEmpty() && text.at(0).isPrint()
            && !(text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 128))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmNewCard::keyPressEvent(QKeyEvent* event)
{
    // Esc leaves the dialog open; Отмена and the close button close it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmNewCard::textChanged(int index)
{
    m_cardVal.at(size_t(index)) = boxValue(m_text1.at(size_t(index))->text());
    const auto& [hours, minutes, seconds] = m_cardVal;
    // The three tests for a value come first, as reading an empty optional is undefined. 0:60:00
    // fails on its minutes and 0:00:00 on its sum.
    const bool valid
        = hours && minutes && seconds && *seconds < 60 && *minutes < 60 && *hours + *minutes + *seconds > 0;
    m_kOK->setEnabled(valid);
}

void frmNewCard::okClicked()
{
    // The values below are read without a test, which holds only while OK is enabled.
    if (!m_kOK->isEnabled())
        return;
    if (m_platform.messageBox(QStringLiteral("Вы уверены?"), TextRules::programTitle, Platform::Icon::Warning,
                              Platform::Buttons::YesNo)
        != Platform::Answer::Yes)
        return;
    const auto& [hours, minutes, seconds] = m_cardVal;
    m_account.newCard(qint16(*hours), quint8(*minutes), quint8(*seconds));
    accept();
}
