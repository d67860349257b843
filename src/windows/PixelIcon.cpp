#include "PixelIcon.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <QScreen>

#include <algorithm>
#include <cstring>

QIcon PixelIcon::read(const QList<int>& sizes)
{
    QIcon icon;
    for (const int size : sizes) {
        const QResource pixels(QStringLiteral(":/quellora/quellora-%1.pixels").arg(size));
        const QByteArray bytes = pixels.uncompressedData();
        const qint64 line = qint64(size) * 4;
        if (size <= 0 || bytes.size() != line * size)
            return QIcon();
        // Copied, not wrapped: the resource's bytes need not be aligned as an image's rows must be.
        QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
        for (int row = 0; row < size; ++row)
            std::memcpy(picture.scanLine(row), bytes.constData() + row * line, size_t(line));
        icon.addPixmap(QPixmap::fromImage(std::move(picture)));
    }
    return icon;
}

QIcon PixelIcon::program()
{
    // Every window carries every size of its icon, in a property that the window manager reads as the
    // window first appears: a size that no screen here can show only holds that moment up. At scale 1 no
    // desktop draws the program's picture larger than 64 pixels from it (one that shows it larger takes
    // the icon installed for the desktop file); the 128-pixel picture is for desktops with a screen that
    // scales.
    QList<int> sizes {32, 16, 64};
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (std::any_of(screens.begin(), screens.end(),
                    [](const QScreen* screen) { return screen->devicePixelRatio() > 1.0; }))
        sizes.append(128);
    return read(sizes);
}
