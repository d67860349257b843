#include "BalanceDialog.h"

#include "CardTimeEntry.h"
#include "TaskbarHint.h"
#include "core/UsageStatistics.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

BalanceDialog::BalanceDialog(qint64 secondsLeft, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_current(new QLabel(
          tr("Сейчас на карте: %1").arg(UsageStatistics::durationText(qMax<qint64>(0, secondsLeft))), this))
{
    setObjectName(QStringLiteral("balanceDialog"));
    setWindowTitle(tr("Уточнить остаток"));
    m_current->setObjectName(QStringLiteral("currentLeft"));

    auto* boxes = new QGridLayout;
    const QString captions[] = {tr("Часы"), tr("Минуты"), tr("Секунды")};
    // The boxes begin with the time left now, so that only what differs needs typing.
    const qint64 left = qMax<qint64>(0, secondsLeft);
    const qint64 parts[] = {left / 3600, left / 60 % 60, left % 60};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QLineEdit(QString::number(parts[i]), this);
        box->setObjectName(QStringLiteral("box%1").arg(i));
        box->setAccessibleName(captions[i]);
        box->setAccessibleDescription(tr("Остаток по сообщению оператора"));
        if (i > 0)
            box->setMaxLength(2);
        box->installEventFilter(this);
        auto* label = new QLabel(captions[i], this);
        label->setBuddy(box);
        boxes->addWidget(label, 0, i);
        boxes->addWidget(box, 1, i);
        m_boxes.at(size_t(i)) = box;
        connect(box, &QLineEdit::textChanged, this, [this, i] { textChanged(i); });
    }

    auto* buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    buttons->addButton(tr("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (entered())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_current);
    layout->addWidget(new QLabel(tr("Остаток по сообщению оператора:"), this));
    layout->addLayout(boxes);
    layout->addWidget(buttons);
    for (int i = 0; i < 3; ++i)
        textChanged(i);
    m_boxes[0]->setFocus();
    m_boxes[0]->selectAll();
    TaskbarHint::keepOff(*this);
}

bool BalanceDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && CardTimeEntry::keepsOut(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void BalanceDialog::textChanged(int index)
{
    m_values.at(size_t(index)) = CardTimeEntry::boxValue(m_boxes.at(size_t(index))->text());
    m_okButton->setEnabled(entered().has_value());
}

std::optional<qint64> BalanceDialog::entered() const
{
    return CardTimeEntry::seconds(m_values);
}
