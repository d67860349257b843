#pragma once

#include <QIcon>
#include <QList>

// The program's own picture from pixels prepared at build time (quellora_picture_pixels): its windows need
// it before the main window first appears, where decoding PNGs, with the library that reads them and Qt's
// look at its image format modules, held that moment up.
class PixelIcon
{
public:
    // The picture in the sizes a desktop asks for on the screen the program starts on.
    static QIcon program();
    // The picture in these sizes; a null icon where one of them is not there as pixels of that size.
    static QIcon read(const QList<int>& sizes);
};
