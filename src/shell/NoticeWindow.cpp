#include "NoticeWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Between the notice and the screen's edges, as notification services keep theirs.
constexpr int margin = 12;

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

NoticeWindow::NoticeWindow(QWidget* mainWindow)
    // On X the window manager is bypassed, as for a tooltip: it neither gives the notice a button nor
    // moves the focus to it. On Wayland a tooltip is a pop-up of its parent, which takes no focus.
    : QWidget(onWayland() ? mainWindow : nullptr,
              onWayland() ? Qt::ToolTip | Qt::FramelessWindowHint
                          : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                      | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus)
    , m_summary(new QLabel(this))
    , m_body(new QLabel(this))
{
    setObjectName(QStringLiteral("noticeWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The colours of the desktop's tips: a dark theme gets a dark notice.
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);
    QFont bold = font();
    bold.setBold(true);
    m_summary->setFont(bold);
    for (QLabel* label : {m_summary, m_body}) {
        label->setForegroundRole(QPalette::ToolTipText);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(m_summary);
    layout->addWidget(m_body);
}

void NoticeWindow::tell(const QString& summary, const QString& body)
{
    m_summary->setText(summary);
    m_body->setText(body);
    m_body->setVisible(!body.isEmpty());
    setAccessibleName(summary);
    setAccessibleDescription(body);
    // As wide as a notification service's notice, where the screen has room for one.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    setFixedWidth(screen ? qMin(320, screen->availableGeometry().width() - 2 * margin) : 320);
    adjustSize();
    place();
    show();
    raise();
}

void NoticeWindow::place()
{
    if (const QWidget* window = parentWidget()) {
        move(window->mapToGlobal(QPoint(window->width() - width() - margin, margin)));
        return;
    }
    // The top right corner, where notification services show theirs.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect free = screen->availableGeometry();
    move(free.right() - width() - margin + 1, free.top() + margin);
}

void NoticeWindow::mousePressEvent(QMouseEvent* event)
{
    hide();
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void NoticeWindow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // A window without the window manager's frame needs a line of its own against a light desktop.
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
