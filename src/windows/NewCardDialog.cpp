/*
 * Asks for three numbers in a small dialog of fixed size and hands them on once the user has
 * confirmed them. A change in a box runs textChanged, which stores that box's value in m_values
 * and enables OK by the total of the three. okClicked relies on that state, asks its question
 * through m_view, and then gives the values to m_taker or, where none is set, to the account. Key
 * presses meant for the boxes pass through eventFilter first.
 */
#include "NewCardDialog.h"

#include "CardTimeEntry.h"
#include "TaskbarHint.h"
#include "core/Account.h"
#include "core/AccountView.h"
#include "core/ProgramTitle.h"
#include "core/TextRules.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

NewCardDialog::NewCardDialog(Account& account, AccountView& view, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_account(account)
    , m_view(view)
    , m_okButton(new QPushButton(QStringLiteral("OK"), this))
    , m_cancelButton(new QPushButton(tr("Отмена"), this))
{
    setObjectName(QStringLiteral("newCardDialog"));
    setWindowTitle(tr("Новая интернет карта"));
    setFixedSize(193, 87);

    QFont bold = font();
    bold.setBold(true);
    bold.setPointSizeF(9.75);
    const QString captions[] = {tr("Часы"), tr("Минуты"), tr("Секунды")};
    const QString descriptions[] = {tr("Часы на новой карте"), tr("Минуты на новой карте, от 0 до 59"),
                                    tr("Секунды на новой карте, от 0 до 59")};
    const int lefts[] = {8, 56, 120};
    for (int i = 0; i < 3; ++i) {
        QLabel* label = new QLabel(captions[i], this);
        label->setObjectName(QStringLiteral("label%1").arg(i));
        label->setFont(bold);
        label->move(lefts[i], 8);
        label->adjustSize();

        QLineEdit* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("box%1").arg(i));
        box->setAccessibleName(captions[i]);
        box->setAccessibleDescription(descriptions[i]);
        box->setFont(bold);
        box->setGeometry(lefts[i], 24, 41, 25);
        // Minutes and seconds start at 0, as m_values does, so hours alone are enough to enable
        // OK. The text is set before textChanged is connected, because the slot reads m_boxes,
        // which has no pointer for this box until the loop's last step.
        if (i > 0) {
            box->setText(QStringLiteral("0"));
            box->setMaxLength(2);
        }
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this, i] { textChanged(i); });
        m_boxes.at(size_t(i)) = box;
    }
    setTabOrder(m_boxes[0], m_boxes[1]);
    setTabOrder(m_boxes[1], m_boxes[2]);
    setTabOrder(m_boxes[2], m_okButton);
    setTabOrder(m_okButton, m_cancelButton);

    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setGeometry(8, 56, 81, 25);
    // The hours box starts empty, so there is nothing to confirm until textChanged has seen a
    // usable total.
    m_okButton->setEnabled(false);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &NewCardDialog::okClicked);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setGeometry(104, 56, 81, 25);
    // Enter on a focused «Отмена» presses «Отмена», not the default OK and its question; elsewhere Enter
    // goes to OK as before.
    m_cancelButton->setAutoDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    m_boxes[0]->setFocus();
    TaskbarHint::keepOff(*this);
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

bool NewCardDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true drops the key before the box sees it. Text that comes in without a key press,
    // such as a paste from the context menu, is still judged by textChanged.
    if (event->type() == QEvent::KeyPress && CardTimeEntry::keepsOut(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void NewCardDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc leaves the dialog open; Отмена and the close button close it.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Esc, so the key is accepted here and
        // not passed on.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void NewCardDialog::textChanged(int index)
{
    // One box's change is judged with the stored values of the other two: 0, 0 and 30 enable OK,
    // while clearing the last non-zero box or entering letters disables it.
    m_values.at(size_t(index)) = CardTimeEntry::boxValue(m_boxes.at(size_t(index))->text());
    const std::optional<qint64> seconds = CardTimeEntry::seconds(m_values);
    m_okButton->setEnabled(seconds && *seconds > 0);
}

void NewCardDialog::okClicked()
{
    // The button's state is textChanged's last verdict on the three values, which are dereferenced
    // below without another check.
    if (!m_okButton->isEnabled())
        return;
    // An answer other than Yes leaves the dialog open with what was typed.
    if (m_view.messageBox(tr("Вы уверены?"), programTitle, AccountView::Icon::Warning,
                          AccountView::Buttons::YesNo)
        != AccountView::Answer::Yes)
        return;
    // The taker replaces the account, so the card is handed over once. The dialog closes after
    // that call has returned.
    const auto& [hours, minutes, seconds] = m_values;
    if (m_taker)
        m_taker(qint16(*hours), quint8(*minutes), quint8(*seconds));
    else
        m_account.newCard(qint16(*hours), quint8(*minutes), quint8(*seconds));
    accept();
}
