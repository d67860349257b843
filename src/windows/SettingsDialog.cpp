/*
 * Builds the settings dialog from the caller's Preferences and writes the choices back on OK. The
 * constructor fills the widgets, sets the tab order and fits the window to the screen. From then
 * on the widgets hold the unsaved state, and m_preferences is only read until accept. accept
 * gathers a copy, asks the tariff and package groups whether theirs can be kept, saves the copy,
 * then sets the autostart entry and the caller's object. Refusals go through tell to one red
 * label.
 */
#include "SettingsDialog.h"

#include "PackageGroup.h"
#include "TariffGroup.h"
#include "TaskbarHint.h"
#include "core/Preferences.h"
#include "platform/ConnectionQuery.h"
#include "shell/Autostart.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A level's row carries its number under levelRole, an interface's row its name as raw bytes under
// nameRole. Comparing and saving go by these, not by the text. A level's text still has to be one
// parseLevel reads, since selecting the row copies it to the entry.
constexpr int levelRole = Qt::UserRole;
constexpr int nameRole = Qt::UserRole + 1;

// Lists what holds for the interface, on or off first: one that is up, has a carrier and carries
// the internet gives «включён, есть связь, сейчас через него интернет». The default route is named
// only where the internet is not.
QString stateText(const ConnectionQuery::Interface& interface)
{
    QStringList parts;
    parts << (interface.up ? SettingsDialog::tr("включён") : SettingsDialog::tr("выключен"));
    if (interface.carrier)
        parts << SettingsDialog::tr("есть связь");
    if (interface.internet)
        parts << SettingsDialog::tr("сейчас через него интернет");
    else if (interface.defaultRoute)
        parts << SettingsDialog::tr("маршрут по умолчанию");
    return parts.join(QStringLiteral(", "));
}

// A list's greatest height: four rows of the desktop's font, whatever its size.
int fourRowsHigh(const QListWidget& list)
{
    // A row is the font's height plus 4 pixels, and the frame counts above and below: a font 16
    // high and a frame of 1 give 4 * 20 + 2 = 82.
    return 4 * (list.fontMetrics().height() + 4) + 2 * list.frameWidth();
}

} // namespace

// Keeps a reference to the preferences, which must outlive the dialog. An empty program stands for
// the running executable.
SettingsDialog::SettingsDialog(Preferences& preferences, QWidget* parent, QString program)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_preferences(preferences)
    , m_program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
    , m_levels(new QListWidget(this))
    , m_levelEntry(new QLineEdit(this))
    , m_addLevel(new QPushButton(tr("Добавить"), this))
    , m_changeLevel(new QPushButton(tr("Изменить"), this))
    , m_removeLevel(new QPushButton(tr("Удалить"), this))
    , m_problem(new QLabel(this))
    , m_notifications(new QCheckBox(tr("Показывать уведомления"), this))
    , m_anyConnection(new QRadioButton(tr("Любое подключение"), this))
    , m_chosenConnections(new QRadioButton(tr("Только выбранные интерфейсы:"), this))
    , m_interfaces(new QListWidget(this))
    , m_interfaceEntry(new QLineEdit(this))
    , m_autostart(new QCheckBox(tr("Запускать при входе в систему"), this))
    , m_tariff(new TariffGroup(preferences.tariff, this))
    , m_package(new PackageGroup(preferences.packageLevels, preferences.volumeRule, this))
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(tr("Настройки"));

    auto* warnings = new QGroupBox(tr("Предупреждать, когда на карте остаётся"), this);
    auto* warningsLayout = new QGridLayout(warnings);
    for (const qint32 level : std::as_const(m_preferences.levels))
        insertLevel(level);
    m_levels->setMaximumHeight(fourRowsHigh(*m_levels));
    m_levels->setAccessibleName(tr("Уровни предупреждений"));
    m_levels->setAccessibleDescription(tr("Остаток на карте, при котором приходит предупреждение"));
    m_levelEntry->setAccessibleName(tr("Уровень, ч:мм:сс"));
    // Both buttons read «Добавить» on the screen, where their groups tell them apart; read aloud, they
    // say what they add.
    m_addLevel->setAccessibleName(tr("Добавить уровень"));
    m_changeLevel->setAccessibleName(tr("Изменить уровень"));
    m_removeLevel->setAccessibleName(tr("Удалить уровень"));
    m_levelEntry->setPlaceholderText(tr("ч:мм:сс"));
    warningsLayout->addWidget(m_levels, 0, 0, 4, 1);
    warningsLayout->addWidget(m_levelEntry, 0, 1);
    warningsLayout->addWidget(m_addLevel, 1, 1);
    warningsLayout->addWidget(m_changeLevel, 2, 1);
    warningsLayout->addWidget(m_removeLevel, 3, 1);
    connect(m_addLevel, &QPushButton::clicked, this, &SettingsDialog::addLevel);
    connect(m_changeLevel, &QPushButton::clicked, this, &SettingsDialog::changeLevel);
    connect(m_removeLevel, &QPushButton::clicked, this, &SettingsDialog::removeLevel);
    // Selecting a level copies it to the entry, ready for changeLevel. The item is null when no
    // row is current any more, and the entry then keeps its text.
    connect(m_levels, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item)
            m_levelEntry->setText(item->text());
    });
    m_notifications->setChecked(m_preferences.notificationsEnabled);

    auto* connection = new QGroupBox(tr("Какое подключение считать"), this);
    auto* connectionLayout = new QVBoxLayout(connection);
    // The layout makes the group box the parent of both radio buttons. Qt keeps buttons of one
    // parent exclusive, so this pair does not disturb the tariff's.
    connectionLayout->addWidget(m_anyConnection);
    connectionLayout->addWidget(m_chosenConnections);
    connectionLayout->addWidget(m_interfaces);
    auto* typed = new QHBoxLayout;
    m_interfaceEntry->setPlaceholderText(tr("имя интерфейса, которого сейчас нет"));
    auto* addInterface = new QPushButton(tr("Добавить"), this);
    addInterface->setAccessibleName(tr("Добавить интерфейс"));
    m_interfaceEntry->setAccessibleName(tr("Имя интерфейса"));
    m_interfaces->setAccessibleName(tr("Интерфейсы"));
    typed->addWidget(m_interfaceEntry);
    typed->addWidget(addInterface);
    connectionLayout->addLayout(typed);
    // The bytes are counted on the same interfaces, and where one of them is a tunnel on the tunnels
    // alone, which would be counted twice otherwise. Said where the choice is made, without making the
    // page taller.
    const QString trafficNote = tr("Трафик считается по тем же интерфейсам: при «Любом подключении» — "
                                   "по всем, через которые уходит интернет. Если среди них есть туннель "
                                   "VPN, считаются только байты туннелей, чтобы не сосчитать их дважды; "
                                   "чтобы считать байты оператора, выберите один модем.");
    m_anyConnection->setToolTip(trafficNote);
    m_anyConnection->setAccessibleDescription(trafficNote);
    m_chosenConnections->setToolTip(trafficNote);
    connect(addInterface, &QPushButton::clicked, this, &SettingsDialog::addInterface);
    m_interfaces->setMaximumHeight(fourRowsHigh(*m_interfaces));
    // The list is filled before it is measured: the minimum width below comes from the texts of
    // its rows.
    fillInterfaces();
    // Each interface's state is read whole, in whatever font.
    m_interfaces->setMinimumWidth(m_interfaces->sizeHintForColumn(0) + 2 * m_interfaces->frameWidth()
                                  + m_interfaces->verticalScrollBar()->sizeHint().width());
    (m_preferences.chosenInterfaces.isEmpty() ? m_anyConnection : m_chosenConnections)->setChecked(true);
    // The list is only disabled while any connection counts. Its ticks stay, so switching back
    // finds them as they were. The button was set before the signal was connected, hence the
    // direct call after the connect.
    auto enableChoice = [this] { m_interfaces->setEnabled(m_chosenConnections->isChecked()); };
    connect(m_chosenConnections, &QRadioButton::toggled, this, enableChoice);
    enableChoice();

    // The entry's real state, whoever last changed it.
    m_autostart->setChecked(Autostart::isEnabled());

    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    m_problem->setPalette(red);
    if (!m_preferences.mayWrite())
        m_problem->setText(tr("Файл настроек не прочитан; OK сохранит показанные настройки."));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    // Enter in an entry adds what was typed there rather than closing the dialog.
    for (QPushButton* button : {m_addLevel, m_changeLevel, m_removeLevel, addInterface})
        button->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    connect(m_levelEntry, &QLineEdit::returnPressed, this, &SettingsDialog::addLevel);
    connect(m_interfaceEntry, &QLineEdit::returnPressed, this, &SettingsDialog::addInterface);
    TaskbarHint::keepOff(*this);

    // The choices scroll where a larger desktop font makes them taller than the screen; what the dialog
    // tells and its buttons stay in view.
    auto* choices = new QWidget(this);
    auto* choicesLayout = new QVBoxLayout(choices);
    choicesLayout->setContentsMargins(0, 0, 0, 0);
    choicesLayout->addWidget(warnings);
    choicesLayout->addWidget(m_notifications);
    choicesLayout->addWidget(connection);
    // The package's choices take turns with the tariff's on one tab each: one below the other, the dialog
    // would not fit a laptop's screen at the desktop's usual font.
    auto* counting = new QTabWidget(this);
    counting->setObjectName(QStringLiteral("countingTabs"));
    counting->setAccessibleName(tr("Тариф и пакет"));
    for (QGroupBox* group : std::initializer_list<QGroupBox*> {m_tariff, m_package}) {
        const QString title = group->title();
        group->setTitle(QString());
        // The tab says what the group is; a screen reader, reaching the group itself, hears it too.
        group->setAccessibleName(title);
        group->setFlat(true);
        // The tab's frame stands for the group's: its margins above and below would only add height.
        QMargins margins = group->layout()->contentsMargins();
        // Whole-number division: a margin of 11 becomes 3. Left and right are left alone, as only
        // height is short.
        margins.setTop(margins.top() / 3);
        margins.setBottom(margins.bottom() / 3);
        group->layout()->setContentsMargins(margins);
        counting->addTab(group, title);
    }
    choicesLayout->addWidget(counting);
    // The session starts the program where the card is; the user sees which folder that is, whole, however
    // long its path.
    auto* autostartRow = new QHBoxLayout;
    // accept asks for the current path again when it writes the autostart entry, so this is the
    // folder written as long as the working directory does not change meanwhile.
    auto* cardFolder = new QLineEdit(QDir::toNativeSeparators(QDir::currentPath()), this);
    cardFolder->setObjectName(QStringLiteral("cardFolder"));
    cardFolder->setReadOnly(true);
    cardFolder->setAccessibleName(tr("Папка карты"));
    cardFolder->setCursorPosition(0);
    auto* cardFolderLabel = new QLabel(tr("в папке карты:"), this);
    cardFolderLabel->setBuddy(cardFolder);
    autostartRow->addSpacing(20);
    autostartRow->addWidget(cardFolderLabel);
    autostartRow->addWidget(cardFolder, 1);
    choicesLayout->addWidget(m_autostart);
    choicesLayout->addLayout(autostartRow);
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("choices"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    // The choices stretch with the dialog; otherwise they would keep their own size in a larger
    // window. The minimum height set further down is what makes them scroll in a smaller one.
    scroller->setWidgetResizable(true);
    scroller->setWidget(choices);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroller, 1);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    // Tab goes as the dialog reads, top to bottom: its widgets were made in another order.
    QList<QWidget*> tabOrder {m_levels,
                              m_levelEntry,
                              m_addLevel,
                              m_changeLevel,
                              m_removeLevel,
                              m_notifications,
                              m_anyConnection,
                              m_chosenConnections,
                              m_interfaces,
                              m_interfaceEntry,
                              addInterface,
                              counting,
                              m_tariff->perSecondButton(),
                              m_tariff->perUnitButton(),
                              m_tariff->unitBox(),
                              m_tariff->firstUnitBox(),
                              m_tariff->freeHoursBox(),
                              m_tariff->freeFromEdit(),
                              m_tariff->freeToEdit(),
                              m_package->volumeLevelsEdit(),
                              m_package->dayLevelsEdit(),
                              m_package->lastDayNoonBox(),
                              m_package->bothButton(),
                              m_package->receivedOnlyButton(),
                              m_package->unitBox(),
                              m_autostart,
                              cardFolder};
    // OK and Cancel in the order the desktop places them.
    for (int i = 0; i < buttons->layout()->count(); ++i) {
        // The layout of the button box can hold spacers too. Their widget is null, and the cast
        // passes them over.
        if (auto* button = qobject_cast<QPushButton*>(buttons->layout()->itemAt(i)->widget()))
            tabOrder.append(button);
    }
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));

    // As tall as the choices, within the screen's height less a title bar; a scroll area's own size hint
    // would cut them short at a few dozen lines.
    const QSize wanted = choices->sizeHint();
    // Where they scroll, they keep the heights they would have on a taller screen.
    choices->setMinimumHeight(wanted.height());
    // The layout's height with the scroll area's own hint replaced by the full height of the
    // choices. Hints of 400 for the layout, 300 for the scroll area and 700 for the choices give
    // 400 - 300 + 700 = 800.
    const int tall = layout->sizeHint().height() - scroller->sizeHint().height() + wanted.height();
    // The parent's screen sets the limits, or the primary one without a parent. With no screen at
    // all, room equals tall and across equals wide, so nothing is cut.
    const QScreen* shown = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const int room = shown
        ? shown->availableGeometry().height() - style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this)
        : tall;
    // A dialog cut in height gets a vertical bar, which takes its width from the choices, so that
    // width is added. With a room of 730, a tall of 800 counts the bar and a tall of 700 does not.
    const int bar = tall > room ? scroller->verticalScrollBar()->sizeHint().width() : 0;
    const QMargins margins = layout->contentsMargins();
    const int wide
        = qMax(layout->sizeHint().width(), wanted.width() + margins.left() + margins.right() + bar);
    // Nor wider than the screen less a frame each side, where OK or Cancel would be out of reach: the
    // choices scroll across.
    const int across = shown ? shown->availableGeometry().width()
            - 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this)
                             : wide;
    // A horizontal bar in turn takes height, but only where the width is cut. It is added before
    // the limit is applied, so the height asked for stays within room.
    const int crossBar = wide > across ? scroller->horizontalScrollBar()->sizeHint().height() : 0;
    resize(qMin(wide, across), qMin(tall + crossBar, room));
}

// Fills the list in two passes: the interfaces there now, ticked where chosen before, then the
// chosen names not among them. accept rebuilds the choice from these rows alone, so without the
// second pass pressing OK would forget an unplugged modem.
void SettingsDialog::fillInterfaces()
{
    QList<QByteArray> shown;
    for (const ConnectionQuery::Interface& interface : ConnectionQuery::interfaces()) {
        if (interface.loopback)
            continue;
        addInterfaceItem(interface.name, stateText(interface),
                         m_preferences.chosenInterfaces.contains(interface.name));
        shown.append(interface.name);
    }
    // Chosen before and not there now: a modem that is unplugged.
    for (const QByteArray& name : std::as_const(m_preferences.chosenInterfaces)) {
        if (!shown.contains(name))
            addInterfaceItem(name, tr("нет сейчас"), true);
    }
}

void SettingsDialog::addInterfaceItem(const QByteArray& name, const QString& state, bool checked)
{
    // Both places are filled in one call, so a «%2» inside a name is not taken for the place of
    // the state. Giving the list as parent appends the row to it.
    auto* item = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(name), state),
                                     m_interfaces);
    item->setData(nameRole, name);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QListWidgetItem* SettingsDialog::insertLevel(qint32 level)
{
    auto* item = new QListWidgetItem(Preferences::levelText(level));
    item->setData(levelRole, level);
    // Largest first, as they come while the card counts down.
    int row = 0;
    // Passes the larger levels and stops at the first that is not: 20 put into 60, 30, 10 stops at
    // row 2. In an empty list, or below all the others, the row is the count, which inserts at the
    // end.
    while (row < m_levels->count() && m_levels->item(row)->data(levelRole).toInt() > level)
        ++row;
    m_levels->insertItem(row, item);
    return item;
}

void SettingsDialog::tell(const QString& text)
{
    m_problem->setText(text);
}

// except is the row left out of the search for duplicates. changeLevel gives the row it replaces,
// so confirming a level unchanged is not refused; addLevel gives -1, which matches no row. A good
// level also clears the message of an earlier attempt.
qint32 SettingsDialog::enteredLevel(int except)
{
    const qint32 level = Preferences::parseLevel(m_levelEntry->text());
    if (level < 0) {
        tell(tr("Введите время как ч:мм:сс, например 0:10:00."));
        return -1;
    }
    if (level == 0) {
        tell(tr("Уровень должен быть больше нуля."));
        return -1;
    }
    for (int row = 0; row < m_levels->count(); ++row) {
        if (row != except && m_levels->item(row)->data(levelRole).toInt() == level) {
            tell(tr("Такой уровень уже есть."));
            return -1;
        }
    }
    tell(QString());
    return level;
}

void SettingsDialog::addLevel()
{
    // Checked before the entry is read, so a full list is told whatever was typed. changeLevel
    // needs no such check: it takes one row out for the one it puts in.
    if (m_levels->count() >= Preferences::maxLevels) {
        tell(tr("Уровней не может быть больше %1.").arg(Preferences::maxLevels));
        return;
    }
    const qint32 level = enteredLevel(-1);
    if (level < 0)
        return;
    insertLevel(level);
    m_levelEntry->clear();
}

void SettingsDialog::changeLevel()
{
    QListWidgetItem* item = m_levels->currentItem();
    if (!item) {
        tell(tr("Выберите уровень в списке."));
        return;
    }
    const qint32 level = enteredLevel(m_levels->row(item));
    if (level < 0)
        return;
    // The old row goes only once the new level has passed, so a refusal leaves the list as it was.
    // takeItem hands the item over, hence the delete. Taking out the current row can make a
    // neighbour current, whose text the constructor's lambda then puts in the entry; the next line
    // restores the new level there.
    delete m_levels->takeItem(m_levels->row(item));
    m_levelEntry->setText(Preferences::levelText(level));
    m_levels->setCurrentItem(insertLevel(level));
}

void SettingsDialog::removeLevel()
{
    // With no current row nothing happens. As in changeLevel, the item taken out is no longer the
    // list's to delete.
    if (QListWidgetItem* item = m_levels->currentItem())
        delete m_levels->takeItem(m_levels->row(item));
}

void SettingsDialog::addInterface()
{
    // Converted before the checks, so the length is counted in bytes and the name compares
    // directly with those stored under nameRole.
    const QByteArray name = m_interfaceEntry->text().trimmed().toLocal8Bit();
    if (name.isEmpty() || name.size() >= 16 || name.contains('/') || name.contains(' ')) {
        tell(tr("Имя интерфейса — до 15 знаков, без пробелов и «/»."));
        return;
    }
    for (int row = 0; row < m_interfaces->count(); ++row) {
        if (m_interfaces->item(row)->data(nameRole).toByteArray() == name) {
            m_interfaces->item(row)->setCheckState(Qt::Checked);
            m_interfaceEntry->clear();
            return;
        }
    }
    addInterfaceItem(name, tr("нет сейчас"), true);
    // A name typed here is meant to count: its row starts ticked, and the choice moves to the
    // listed interfaces, which also enables the list through the toggled signal.
    m_chosenConnections->setChecked(true);
    m_interfaceEntry->clear();
    tell(QString());
}

void SettingsDialog::accept()
{
    // Working on a copy leaves m_preferences untouched when a check below refuses, and carries
    // along whatever the dialog does not set.
    Preferences chosen = m_preferences;
    chosen.levels.clear();
    for (int row = 0; row < m_levels->count(); ++row)
        chosen.levels.append(m_levels->item(row)->data(levelRole).toInt());
    chosen.notificationsEnabled = m_notifications->isChecked();
    chosen.chosenInterfaces.clear();
    // No names stands for any connection, which is how the constructor reads it back. Chosen
    // interfaces without a single tick are therefore refused below: saved, they would return as
    // «Любое подключение».
    if (m_chosenConnections->isChecked()) {
        for (int row = 0; row < m_interfaces->count(); ++row) {
            if (m_interfaces->item(row)->checkState() == Qt::Checked)
                chosen.chosenInterfaces.append(m_interfaces->item(row)->data(nameRole).toByteArray());
        }
        if (chosen.chosenInterfaces.isEmpty()) {
            tell(tr("Выберите хотя бы один интерфейс или «Любое подключение»."));
            return;
        }
    }
    if (const QString problem = m_tariff->problem(); !problem.isEmpty()) {
        tell(problem);
        return;
    }
    chosen.tariff = m_tariff->tariff();
    if (const QString problem = m_package->problem(); !problem.isEmpty()) {
        tell(problem);
        return;
    }
    chosen.packageLevels = m_package->levels();
    chosen.volumeRule = m_package->rule();
    QString cause;
    // Saving comes before the autostart entry, so a failed save leaves both that entry and
    // m_preferences as they were.
    if (!chosen.save(&cause)) {
        tell(tr("Настройки не сохранены: %1.").arg(cause));
        return;
    }
    // A ticked box also moves the entry to the folder the card is in now.
    const QString folder = QDir::currentPath();
    // Leaves an entry alone that is already as wanted. Ticked, with an entry written for another
    // folder, gives true and rewrites it; unticked, with no entry, gives false.
    const bool changed
        = m_autostart->isChecked() ? !Autostart::isWrittenFor(m_program, folder) : Autostart::isEnabled();
    if (changed && !Autostart::setEnabled(m_autostart->isChecked(), m_program, folder, &cause)) {
        // The settings are already saved at this point, so the caller's object takes them too,
        // although the dialog stays open. Cancel afterwards does not bring the old ones back.
        m_preferences = chosen;
        tell(tr("Запуск при входе не изменён: %1.").arg(cause));
        return;
    }
    // Set before QDialog::accept, which emits accepted, so whoever acts on that signal finds the
    // new settings.
    m_preferences = chosen;
    QDialog::accept();
}
