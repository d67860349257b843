#include "DeferredPngIconEngine.h"

#include "PngIcon.h"

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <utility>

DeferredPngIconEngine::DeferredPngIconEngine(QStringList paths)
    : m_paths(std::move(paths))
{ }

const QIcon& DeferredPngIconEngine::icon()
{
    if (!m_icon)
        m_icon = PngIcon::read(m_paths);
    return *m_icon;
}

// Each call comes with the size in the device's pixels, the screen's scale applied already: the icon read
// is asked at the scale of 1, as the icon's own engine would be.
void DeferredPngIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const QPixmap picture = pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state);
    if (!picture.isNull())
        painter->drawPixmap(rect, picture);
}

QSize DeferredPngIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return pixmap(size, mode, state).size();
}

QPixmap DeferredPngIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return icon().pixmap(size, 1.0, mode, state);
}

QPixmap DeferredPngIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal)
{
    return pixmap(size, mode, state);
}

QList<QSize> DeferredPngIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return icon().availableSizes(mode, state);
}

bool DeferredPngIconEngine::isNull()
{
    // Asked before anything is drawn, where a file that is not there makes the icon null: answered
    // without reading the pictures.
    if (m_icon)
        return m_icon->isNull();
    return m_paths.isEmpty() || !std::all_of(m_paths.cbegin(), m_paths.cend(), [](const QString& path) {
               return QFile::exists(path);
           });
}

QString DeferredPngIconEngine::key() const
{
    return QStringLiteral("DeferredPngIconEngine");
}

QIconEngine* DeferredPngIconEngine::clone() const
{
    auto* copy = new DeferredPngIconEngine(m_paths);
    copy->m_icon = m_icon;
    return copy;
}
