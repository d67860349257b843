// Run at build time: writes a PNG's pixels as the program's icon reads them (PixelIcon), so that the start
// decodes no PNG. The pixels are premultiplied ARGB, one 32-bit word each in the byte order of the machine
// that builds, which is the one the program runs on.
//
//     quellora_picture_pixels PICTURE.png SIZE PIXELS-FILE
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: quellora_picture_pixels PICTURE.png SIZE PIXELS-FILE\n", stderr);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    QImage picture(source, "PNG");
    // A picture of another size would be another icon size than the one its name promises.
    if (picture.isNull() || picture.width() != size || picture.height() != size) {
        std::fprintf(stderr, "quellora_picture_pixels: %s is no PNG of %d by %d pixels\n", argv[1], size,
                     size);
        return 1;
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFile target(QString::fromLocal8Bit(argv[3]));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "quellora_picture_pixels: %s: %s\n", argv[3], qPrintable(target.errorString()));
        return 1;
    }
    for (int row = 0; row < size; ++row) {
        const auto* line = reinterpret_cast<const char*>(picture.constScanLine(row));
        if (target.write(line, qint64(size) * 4) != qint64(size) * 4) {
            std::fprintf(stderr, "quellora_picture_pixels: %s: %s\n", argv[3],
                         qPrintable(target.errorString()));
            return 1;
        }
    }
    return target.flush() ? 0 : 1;
}
