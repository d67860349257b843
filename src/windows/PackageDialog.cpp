/*
 * Shows a package's terms as tickable fields and turns the fields back into a Package. The
 * constructor fills the fields, connects their signals to update, and calls it once by hand.
 * update greys out what does not apply and enables OK by whether entered() gives a package, so the
 * rules for valid input stand in entered() alone. The caller reads the result from entered() as
 * well; accepting the dialog stores nothing.
 */
#include "PackageDialog.h"

#include "TaskbarHint.h"
#include "core/ByteSize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A volume as typed back, in its unit with a decimal comma.
QString amountText(qint64 bytes, bool inGigabytes)
{
    // The remainder is padded to the unit's number of digits so that zeros after the comma
    // survive. 1050000000 bytes in ГБ give 1 and 50000000, padded to 050000000 and trimmed to 05,
    // so the text is "1,05".
    const qint64 unit = inGigabytes ? ByteSize::gigabyte : ByteSize::megabyte;
    QString text = QString::number(bytes / unit);
    QString decimals = QString::number(bytes % unit).rightJustified(inGigabytes ? 9 : 6, QLatin1Char('0'));
    // A whole number of units loses all its decimals here, and then the comma is left out too.
    while (decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    return decimals.isEmpty() ? text : text + QLatin1Char(',') + decimals;
}

} // namespace

PackageDialog::PackageDialog(const Package& package, const QDateTime& now, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_now(now)
    , m_volumeBox(new QCheckBox(tr("Объём"), this))
    , m_amount(new QLineEdit(this))
    , m_unit(new QComboBox(this))
    , m_dateBox(new QCheckBox(tr("Действует до"), this))
    , m_date(new QDateEdit(this))
    , m_timeBox(new QCheckBox(tr("Время"), this))
    , m_time(new QTimeEdit(this))
    , m_unlimited(new QCheckBox(tr("без ограничения по времени"), this))
{
    setObjectName(QStringLiteral("packageDialog"));
    setWindowTitle(tr("Пакет"));
    m_volumeBox->setObjectName(QStringLiteral("volumeBox"));
    m_amount->setObjectName(QStringLiteral("amount"));
    m_amount->setAccessibleName(tr("Объём"));
    m_amount->setPlaceholderText(tr("например, 1,5"));
    m_unit->setObjectName(QStringLiteral("unit"));
    m_unit->setAccessibleName(tr("Единица объёма"));
    // The item's data is the unit's size in bytes, which entered() passes to ByteSize::parse. The
    // order matters as well: the constructor selects МБ as index 0 and ГБ as index 1.
    m_unit->addItem(tr("МБ"), ByteSize::megabyte);
    m_unit->addItem(tr("ГБ"), ByteSize::gigabyte);
    m_dateBox->setObjectName(QStringLiteral("dateBox"));
    m_date->setObjectName(QStringLiteral("date"));
    m_date->setAccessibleName(tr("Действует до"));
    m_date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_date->setCalendarPopup(true);
    // Set before the date is filled in, so a package whose date has already passed is shown with
    // today's date.
    m_date->setMinimumDate(now.date());
    m_timeBox->setObjectName(QStringLiteral("timeBox"));
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setAccessibleName(tr("Время окончания"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    m_unlimited->setObjectName(QStringLiteral("unlimitedBox"));
    m_unlimited->setToolTip(tr("Время считается, но карта по времени не кончается"));

    m_volumeBox->setChecked(package.hasVolume());
    // In ГБ where it is one or more in whole hundredths of one, as operators sell them; in МБ otherwise.
    const bool inGigabytes
        = package.volume >= ByteSize::gigabyte && package.volume % (ByteSize::gigabyte / 100) == 0;
    // A volume of 1500000000 bytes is shown as 1,5 ГБ, but 1234000000 is no whole number of
    // hundredths and is shown as 1234 МБ. Without a volume the unit starts at ГБ.
    m_unit->setCurrentIndex(inGigabytes || !package.hasVolume() ? 1 : 0);
    if (package.hasVolume())
        m_amount->setText(amountText(package.volume, inGigabytes));
    m_dateBox->setChecked(package.hasValidity());
    // Without a validity the field still holds a date, 30 days ahead, ready for when the box is
    // ticked.
    m_date->setDate(package.hasValidity() ? package.validDate : now.date().addDays(30));
    m_timeBox->setChecked(package.hasValidity() && package.hasValidTime);
    m_time->setTime(package.hasValidTime && package.validTime.isValid() ? package.validTime : QTime(0, 0));
    // Ticked only together with a volume, the same condition under which entered() reads it.
    m_unlimited->setChecked(package.timeUnlimited && package.hasVolume());

    auto* grid = new QGridLayout;
    grid->addWidget(m_volumeBox, 0, 0);
    grid->addWidget(m_amount, 0, 1);
    grid->addWidget(m_unit, 0, 2);
    grid->addWidget(m_dateBox, 1, 0);
    grid->addWidget(m_date, 1, 1);
    grid->addWidget(m_timeBox, 2, 0);
    grid->addWidget(m_time, 2, 1);
    grid->addWidget(m_unlimited, 3, 0, 1, 3);

    auto* buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    buttons->addButton(tr("Отмена"), QDialogButtonBox::RejectRole);
    // The input is checked once more before closing; if entered() gives nothing, the dialog stays
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (entered())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // Connected after the fields are filled and m_okButton is set, since update uses that pointer
    // and would otherwise run on half-filled fields.
    for (QCheckBox* box : {m_volumeBox, m_dateBox, m_timeBox, m_unlimited})
        connect(box, &QCheckBox::toggled, this, &PackageDialog::update);
    connect(m_amount, &QLineEdit::textChanged, this, &PackageDialog::update);
    connect(m_unit, &QComboBox::currentIndexChanged, this, &PackageDialog::update);
    connect(m_date, &QDateEdit::dateChanged, this, &PackageDialog::update);
    connect(m_time, &QTimeEdit::timeChanged, this, &PackageDialog::update);
    update();
    TaskbarHint::keepOff(*this);
}

// Hides QWidget::update, so a plain update() in this class runs this function and does not ask for
// a repaint.
void PackageDialog::update()
{
    m_amount->setEnabled(m_volumeBox->isChecked());
    m_unit->setEnabled(m_volumeBox->isChecked());
    // Without a volume the time is all the package has: it cannot be without limit.
    m_unlimited->setEnabled(m_volumeBox->isChecked());
    m_date->setEnabled(m_dateBox->isChecked());
    m_timeBox->setEnabled(m_dateBox->isChecked());
    // The time needs both ticks. Unticking the date leaves the time's tick in place, and entered()
    // ignores it until the date is ticked again.
    m_time->setEnabled(m_dateBox->isChecked() && m_timeBox->isChecked());
    m_okButton->setEnabled(entered().has_value());
}

std::optional<Package> PackageDialog::entered() const
{
    // Starts from an empty package, so an unticked part keeps its default values whatever its
    // greyed fields still hold.
    Package package;
    if (m_volumeBox->isChecked()) {
        package.volume = ByteSize::parse(m_amount->text(), m_unit->currentData().toLongLong());
        if (package.volume <= 0)
            return std::nullopt;
        package.volumeLeft = package.volume;
        package.timeUnlimited = m_unlimited->isChecked();
    }
    // The end is compared with the moment given to the constructor, not with the clock at the time
    // of the call. Today's date with a time already past at that moment is refused.
    if (m_dateBox->isChecked()) {
        package.validDate = m_date->date();
        package.hasValidTime = m_timeBox->isChecked();
        // The field shows hours and minutes but may hold seconds from the package it was filled
        // with: 18:30:45 is taken as 18:30, as the user sees it.
        if (package.hasValidTime)
            package.validTime = QTime(m_time->time().hour(), m_time->time().minute());
        // A package that would be over at once is a slip of the hand.
        if (package.validUntil() <= m_now)
            return std::nullopt;
    }
    // With both main boxes unticked this is the empty package, a valid answer that keeps OK
    // enabled; nullopt is kept for input that cannot be accepted.
    return package;
}
