#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

// Stands in for the desktop's default programs: records what the program asks them to open. With no
// opener on the search path, the program hands its addresses to Qt, where this takes them.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder()
        : m_path(qgetenv("PATH"))
    {
        qputenv("PATH", "/nonexistent");
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        qputenv("PATH", m_path);
    }

    QList<QUrl> m_urls;
    // A window whose pointer is read at each open, and what it was.
    QPointer<QWidget> m_watched;
    QList<Qt::CursorShape> m_pointers;
    QByteArray m_path;

public slots:
    void open(const QUrl& url)
    {
        m_urls.append(url);
        if (m_watched)
            m_pointers.append(m_watched->cursor().shape());
    }
};
