#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

// Stands in for the desktop's default programs: records what the program asks them to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder()
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlRecorder() override
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QList<QUrl> m_urls;
    // A window whose pointer is read at each open, and what it was.
    QPointer<QWidget> m_watched;
    QList<Qt::CursorShape> m_pointers;

public slots:
    void open(const QUrl& url)
    {
        m_urls.append(url);
        if (m_watched)
            m_pointers.append(m_watched->cursor().shape());
    }
};
