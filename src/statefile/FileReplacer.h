#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file whole, so that a reader sees the old content or the new one and never a mix: the state
// file in the current folder, or the export's file at any path. Everything is done relative to the
// file's folder as the kernel holds it, so a folder whose name is not valid text in any encoding works
// like any other.
//
// What it will and will not write:
// - only a regular file; a device, a pipe, a folder or a socket of that name is left alone;
// - through a symbolic link only where the kernel's protected-symlink rule would follow it: the link is
//   the user's own or the folder's owner's, or the folder is not sticky and world-writable;
// - a file that nobody may write is protected, also for root;
// - a new file replaces the old one by a rename, with the old one's mode, owner and group where the
//   user may set them; where the folder takes no new file but the file itself may be written, it is
//   written in place, with its space reserved first so that a full disk leaves the old content whole;
// - where an existing file is replaced only over a content it begins with, the rename swaps the two names
//   at once and checks what it took out, so that a file put there after the check stays as it is.
class FileReplacer
{
public:
    // Foreign: an existing file that does not begin as the caller asked, left as it was.
    enum class Status { Replaced, Denied, Failed, Foreign };

    struct Result
    {
        Status status = Status::Failed;
        // What went wrong, for a log line; empty once replaced.
        QString cause;
    };

    // With onlyOver, an existing file is replaced only where its content begins with those bytes: what
    // begins otherwise is another file of the user's that happens to have the name.
    static Result replace(const QByteArray& name, const QByteArray& bytes, const QByteArray& onlyOver = {});

    // The file's content, or nothing when it is not a regular file that can be opened, or (with maxSize)
    // holds more than maxSize bytes, also where it grows while it is read; never blocks.
    static bool read(const QByteArray& name, QByteArray& bytes, qint64 maxSize = -1);
};
