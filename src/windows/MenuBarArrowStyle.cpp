#include "MenuBarArrowStyle.h"

#include "PngIcon.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOption>

MenuBarArrowStyle::MenuBarArrowStyle(const QString& key)
    : QProxyStyle(key)
{ }

QIcon MenuBarArrowStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                      const QWidget* widget) const
{
    QString name;
    QList<int> sizes;
    if (which == SP_ToolBarHorizontalExtensionButton) {
        const Qt::LayoutDirection direction = option ? option->direction
            : widget                                 ? widget->layoutDirection()
                                                     : QGuiApplication::layoutDirection();
        name = direction == Qt::RightToLeft ? QStringLiteral("toolbar-ext-h-rtl-%1.png")
                                            : QStringLiteral("toolbar-ext-h-%1.png");
        sizes = {8, 16, 32};
    } else if (which == SP_ToolBarVerticalExtensionButton) {
        name = QStringLiteral("toolbar-ext-v-%1.png");
        sizes = {5, 10, 20};
    }
    if (!name.isEmpty()) {
        QStringList paths;
        for (const int size : std::as_const(sizes))
            paths.append(QStringLiteral(":/qt-project.org/styles/commonstyle/images/") + name.arg(size));
        // Another Qt may keep other pictures: then the style answers as it would. Read once drawn: every
        // menu bar is given the arrow as it is made, and one whose items fit never shows it.
        const QIcon icon = PngIcon::deferred(paths);
        if (!icon.isNull())
            return icon;
    }
    return QProxyStyle::standardIcon(which, option, widget);
}

void MenuBarArrowStyle::wrapApplicationStyle()
{
    const QString key = QApplication::style()->name();
    // Case is ignored because a style's name and its factory key may differ in it. The application
    // takes ownership of the new style.
    if (QStyleFactory::keys().contains(key, Qt::CaseInsensitive))
        QApplication::setStyle(new MenuBarArrowStyle(key));
}
