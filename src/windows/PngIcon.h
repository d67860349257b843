#pragma once

#include <QIcon>
#include <QStringList>

// Icons from PNG files, read as PNG without guessing: a guess, as QIcon makes for a file it is handed,
// opens every image format module Qt has, which is felt before the main window can first appear.
class PngIcon
{
public:
    // The icon of the files' pictures, one size each; a null icon when one cannot be read.
    static QIcon read(const QStringList& paths);
    // The same, read the first time the icon is drawn or measured; null from the start where a file is not
    // there.
    static QIcon deferred(const QStringList& paths);

    // The program's picture with a red mark, for a tray icon that asks for attention, and the mark alone.
    static QIcon attention();
    static QIcon attentionMark();
};
