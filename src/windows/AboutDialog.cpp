#include "AboutDialog.h"

#include "Settings.h"
#include "TaskbarHint.h"
#include "shell/DocumentOpener.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <optional>

namespace {

const QColor dialogGrey(192, 192, 192);

constexpr int dialogWidth = 356;

// A label at its place, sized to its text. The desktop's sans-serif runs wider than the font the layout
// was drawn for, so a text that would pass the dialog's right edge gets a smaller size instead of being cut.
QLabel* addLabel(QWidget* parent, const QString& text, int left, int top, const QString& name,
                 const std::optional<QFont>& ownFont = std::nullopt)
{
    // Named before it has a text: a screen reader may ask what it is as soon as its text is set.
    QLabel* label = new QLabel(parent);
    label->setObjectName(name);
    label->setText(text);
    if (ownFont)
        label->setFont(*ownFont);
    label->move(left, top);
    label->adjustSize();
    QFont font = label->font();
    while (left + label->width() > dialogWidth - 6 && font.pointSizeF() > 7) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        label->setFont(font);
        label->adjustSize();
    }
    return label;
}

} // namespace

AboutDialog::AboutDialog(const QString& title, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_siteLink(nullptr)
    , m_flag(new QLabel(this))
    , m_ok(new QPushButton(QStringLiteral("OK"), this))
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(title);
    setFixedSize(dialogWidth, 209);
    // The grey is fixed, so are the colours that read on it: a dark desktop's light text would not.
    QPalette grey(dialogGrey, dialogGrey);
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        grey.setColor(role, palette().color(role));
    }
    setPalette(grey);
    setAutoFillBackground(true);
    QFont bold = font();
    bold.setBold(true);
    bold.setPointSize(12);
    setFont(bold);

    QLabel* emblem = new QLabel(this);
    emblem->setObjectName(QStringLiteral("emblem"));
    emblem->setAccessibleName(tr("Эмблема автора"));
    // Drawn from the same picture twice as fine for a screen that scales.
    const bool fine = devicePixelRatioF() > 1.0;
    QPixmap picture(
        fine ? QStringLiteral(":/quellora/emblem@2x.png") : QStringLiteral(":/quellora/emblem.png"), "PNG");
    picture.setDevicePixelRatio(fine ? 2.0 : 1.0);
    emblem->setPixmap(picture);
    emblem->setGeometry(16, 8, 71, 126);

    addLabel(this, tr("Автор: ") + QString::fromUtf8(Settings::authorName), 104, 8,
             QStringLiteral("authorLine"));
    addLabel(this, QStringLiteral("E-mail: ") + QString::fromUtf8(Settings::email), 104, 32,
             QStringLiteral("emailLine"));
    const QLabel* site = addLabel(this, tr("Сайт:"), 104, 56, QStringLiteral("siteCaption"));
    QFont underlined = bold;
    underlined.setUnderline(true);
    // The link keeps its place unless the caption before it runs into it.
    m_siteLink
        = addLabel(this, QString::fromUtf8(Settings::siteCaption), qMax(152, site->geometry().right() + 6),
                   56, QStringLiteral("siteLink"), underlined);
    QPalette blue = m_siteLink->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 192));
    m_siteLink->setPalette(blue);
    m_siteLink->setCursor(Qt::PointingHandCursor);
    m_siteLink->setProperty("tag", QString::fromUtf8(Settings::siteUrl));
    m_siteLink->installEventFilter(this);
    // Reachable with Tab after OK, as it is the dialog's one other thing to do.
    m_siteLink->setFocusPolicy(Qt::TabFocus);
    m_siteLink->setAccessibleName(m_siteLink->text());
    m_siteLink->setAccessibleDescription(tr("Открывает сайт в браузере"));
    addLabel(this, tr("Версия: v4.0"), 104, 80, QStringLiteral("versionLine"));
    addLabel(this, tr("Дата: апрель 2003 год -"), 104, 104, QStringLiteral("dateLine"));
    addLabel(this, tr("22 января 2009 год"), 156, 128, QStringLiteral("dateLineEnd"));

    // The flag is drawn once per opening and kept in the picture, which repaints itself from it.
    const QImage flag = flagPicture(devicePixelRatioF());
    QPixmap flagPixmap = QPixmap::fromImage(flag);
    flagPixmap.setDevicePixelRatio(devicePixelRatioF());
    m_flag->setObjectName(QStringLiteral("flag"));
    m_flag->setGeometry(8, 160, 80, 45);
    m_flag->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_flag->setStyleSheet(QStringLiteral("background: white"));
    m_flag->setPixmap(flagPixmap);
    m_flag->setFocusPolicy(Qt::TabFocus);
    m_flag->setAccessibleName(tr("Флаг"));
    m_flag->setAccessibleDescription(tr("Три полосы: белая, синяя и красная"));

    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setGeometry(256, 164, 89, 33);
    m_ok->setDefault(true);
    m_ok->setFocus();
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(m_ok, m_siteLink);
    setTabOrder(m_siteLink, m_flag);

    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    TaskbarHint::keepOff(*this);
}

QImage AboutDialog::flagPicture(qreal scale)
{
    // Drawn in the screen's own pixels, each stripe's edge on a whole row: a picture drawn at one size and
    // scaled would blur the edges and make the stripes uneven.
    const int width = qRound(80 * scale);
    const int height = qRound(45 * scale);
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const int blueTop = qRound(15 * scale);
    const int redTop = qRound(31 * scale);
    for (int y = blueTop; y < height; ++y) {
        const QRgb colour = y < redTop ? qRgb(0, 0, 255) : qRgb(255, 0, 0);
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        std::fill(line, line + width, colour);
    }
    return picture;
}

void AboutDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // An engraved separator in the desktop's own colours: menu text over window background.
    const QPalette desktop = QGuiApplication::palette();
    QPainter painter(this);
    painter.setPen(desktop.color(QPalette::WindowText));
    painter.drawLine(8, 152, 344, 152);
    painter.setPen(desktop.color(QPalette::Base));
    painter.drawLine(8, 153, 344, 153);
    // A label draws no focus of its own: the link shows it with a dotted frame around it.
    if (m_siteLink->hasFocus()) {
        QPen dotted(m_siteLink->palette().color(QPalette::WindowText), 1, Qt::DotLine);
        painter.setPen(dotted);
        painter.drawRect(m_siteLink->geometry().adjusted(-2, -1, 1, 0));
    }
}

void AboutDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_siteLink && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    if (watched == m_siteLink && event->type() == QEvent::KeyPress) {
        // On the link, Enter and Space open it, as they press a focused button; Enter does not close.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            DocumentOpener::open(m_siteLink->property("tag").toString(), this);
            return true;
        }
    }
    if (watched == m_siteLink && event->type() == QEvent::MouseButtonRelease) {
        // A click is a left press and release over the link; another button, or a release after the
        // pointer left it, is no click.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && m_siteLink->rect().contains(mouse->position().toPoint()))
            DocumentOpener::open(m_siteLink->property("tag").toString(), this);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
