#pragma once

#include <QProxyStyle>

// The desktop's style as it is, except that the arrow a menu bar or tool bar shows when its items do not
// fit is read from Qt's own pictures as PNG. The style would guess their format, and every menu bar asks
// for the arrow as it is made, so the guess, which opens every image format module Qt has, would stand
// between the start and the main window's first appearance.
class MenuBarArrowStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Wraps the style that has the name key.
    explicit MenuBarArrowStyle(const QString& key);

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

    // Puts the application's style, whatever chose it (the desktop, -style, QT_STYLE_OVERRIDE), inside
    // this one; a style that cannot be made again by its name is left alone.
    static void wrapApplicationStyle();
};
