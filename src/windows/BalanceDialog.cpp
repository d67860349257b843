/*
 * Asks for the time left on a card and, when a volume is passed in, for the traffic left too,
 * starting from the present figures. Each edit of a time box is parsed into a stored value, while
 * the volume is parsed from its field whenever it is needed. Both paths end in one check that
 * enables OK only when everything shown makes a valid amount. The dialog changes nothing itself:
 * the caller reads the results after it is accepted.
 */
#include "BalanceDialog.h"

#include "CardTimeEntry.h"
#include "TaskbarHint.h"
#include "core/ByteSize.h"
#include "core/UsageStatistics.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

BalanceDialog::BalanceDialog(qint64 secondsLeft, QWidget* parent)
    : BalanceDialog(secondsLeft, std::nullopt, parent)
{ }

BalanceDialog::BalanceDialog(qint64 secondsLeft, std::optional<qint64> volumeLeft, QWidget* parent)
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
    // 3725 seconds give 1, 2 and 5: 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5.
    const qint64 parts[] = {left / 3600, left / 60 % 60, left % 60};
    for (int i = 0; i < 3; ++i) {
        auto* box = new QLineEdit(QString::number(parts[i]), this);
        box->setObjectName(QStringLiteral("box%1").arg(i));
        box->setAccessibleName(captions[i]);
        box->setAccessibleDescription(tr("Остаток по сообщению оператора"));
        // Hours may run to more than two digits, so only minutes and seconds are limited.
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
        // Acceptance depends on the same check as the button, so a caller never gets an accepted
        // dialog without a valid time.
        if (m_okButton->isEnabled())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_current);
    layout->addWidget(new QLabel(tr("Остаток по сообщению оператора:"), this));
    layout->addLayout(boxes);
    if (volumeLeft) {
        const qint64 bytes = qMax<qint64>(0, *volumeLeft);
        auto* current = new QLabel(tr("Сейчас в пакете: %1").arg(ByteSize::text(bytes)), this);
        current->setObjectName(QStringLiteral("currentVolume"));
        // In МБ with its decimals, so that the figure shown is the figure kept.
        QString amount = QString::number(bytes / ByteSize::megabyte);
        // The padding keeps zeros that follow the comma: with 1000000 bytes to the megabyte,
        // 1050000 leaves 50000, padded to 050000 and trimmed to 05, which shows 1,05. A whole
        // number of megabytes trims to nothing and gets no comma.
        QString decimals = QString::number(bytes % ByteSize::megabyte).rightJustified(6, QLatin1Char('0'));
        while (decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
        if (!decimals.isEmpty())
            amount += QLatin1Char(',') + decimals;
        m_volume = new QLineEdit(amount, this);
        m_volume->setObjectName(QStringLiteral("volumeLeft"));
        m_volume->setAccessibleName(tr("Трафик в пакете"));
        m_volume->setAccessibleDescription(tr("Остаток трафика по сообщению оператора"));
        m_volumeUnit = new QComboBox(this);
        m_volumeUnit->setObjectName(QStringLiteral("volumeUnit"));
        m_volumeUnit->setAccessibleName(tr("Единица объёма"));
        // Each item carries its size in bytes for enteredVolume(). МБ comes first and so is
        // selected at the start, matching the unit of the amount above.
        m_volumeUnit->addItem(tr("МБ"), ByteSize::megabyte);
        m_volumeUnit->addItem(tr("ГБ"), ByteSize::gigabyte);
        auto* label = new QLabel(tr("Трафик в пакете:"), this);
        label->setBuddy(m_volume);
        auto* row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(m_volume);
        row->addWidget(m_volumeUnit);
        layout->addWidget(current);
        layout->addLayout(row);
        connect(m_volume, &QLineEdit::textChanged, this, &BalanceDialog::updateOk);
        // A new unit leaves the typed number as it is but changes the bytes it means, so validity
        // is checked again.
        connect(m_volumeUnit, &QComboBox::currentIndexChanged, this, &BalanceDialog::updateOk);
    }
    layout->addWidget(buttons);
    // The boxes got their text before their signals were connected, so their values are filled
    // here. This must follow the making of the OK button and the volume field, which updateOk()
    // uses.
    for (int i = 0; i < 3; ++i)
        textChanged(i);
    m_boxes[0]->setFocus();
    m_boxes[0]->selectAll();
    TaskbarHint::keepOff(*this);
}

bool BalanceDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Only the three time boxes have this filter; returning true stops the key before the box sees
    // it.
    if (event->type() == QEvent::KeyPress && CardTimeEntry::keepsOut(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void BalanceDialog::textChanged(int index)
{
    m_values.at(size_t(index)) = CardTimeEntry::boxValue(m_boxes.at(size_t(index))->text());
    updateOk();
}

void BalanceDialog::updateOk()
{
    // Without a volume field the time alone decides.
    m_okButton->setEnabled(entered().has_value() && (!m_volume || enteredVolume().has_value()));
}

std::optional<qint64> BalanceDialog::entered() const
{
    return CardTimeEntry::seconds(m_values);
}

std::optional<qint64> BalanceDialog::enteredVolume() const
{
    if (!m_volume)
        return std::nullopt;
    const qint64 bytes = ByteSize::parse(m_volume->text(), m_volumeUnit->currentData().toLongLong());
    // A negative result means the text gave no usable volume; zero is a valid one.
    if (bytes < 0)
        return std::nullopt;
    return bytes;
}
