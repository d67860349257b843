/*
 * Builds icons from lists of PNG paths, either at once through read, which both attention icons
 * use, or later through an engine that holds the paths.
 */
#include "PngIcon.h"

#include "DeferredPngIconEngine.h"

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
        // One unreadable file discards the sizes already added, so no icon comes out with a size
        // missing.
        if (picture.isNull())
            return QIcon();
        icon.addPixmap(QPixmap::fromImage(picture));
    }
    return icon;
}

QIcon PngIcon::deferred(const QStringList& paths)
{
    // The icon takes ownership of the engine and deletes it.
    return QIcon(new DeferredPngIconEngine(paths));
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
