#include "PngIcon.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

QIcon PngIcon::read(const QStringList& paths)
{
    QIcon icon;
    for (const QString& path : paths) {
        QImageReader reader(path, "PNG");
        reader.setAutoDetectImageFormat(false);
        const QImage picture = reader.read();
        if (picture.isNull())
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

QIcon PngIcon::program()
{
    // Every window carries every size of its icon, in a property that the window manager reads as the
    // window first appears: a size that no screen here can show only holds that moment up. At scale 1 no
    // desktop draws the program's picture larger than 64 pixels from it (one that shows it larger takes
    // the icon installed for the desktop file); the 128-pixel picture is for desktops with a screen that
    // scales.
    QStringList paths {QStringLiteral(":/quellora/quellora-32.png"),
                       QStringLiteral(":/quellora/quellora-16.png"),
                       QStringLiteral(":/quellora/quellora-64.png")};
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (std::any_of(screens.begin(), screens.end(),
                    [](const QScreen* screen) { return screen->devicePixelRatio() > 1.0; }))
        paths.append(QStringLiteral(":/quellora/quellora-128.png"));
    return read(paths);
}

QIcon PngIcon::attention()
{
    return read({QStringLiteral(":/quellora/quellora-attention-16.png"),
                 QStringLiteral(":/quellora/quellora-attention-32.png"),
                 QStringLiteral(":/quellora/quellora-attention-64.png"),
                 QStringLiteral(":/quellora/quellora-attention-128.png")});
}

QIcon PngIcon::attentionMark()
{
    return read({QStringLiteral(":/quellora/quellora-mark-16.png"),
                 QStringLiteral(":/quellora/quellora-mark-32.png")});
}
