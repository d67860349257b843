#include "PngIcon.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>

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
    return read({QStringLiteral(":/quellora/quellora-32.png"), QStringLiteral(":/quellora/quellora-16.png"),
                 QStringLiteral(":/quellora/quellora-64.png"),
                 QStringLiteral(":/quellora/quellora-128.png")});
}
