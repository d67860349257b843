#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QStringList>

#include <optional>

// An icon of PNG files that reads them the first time it is drawn or measured (PngIcon::deferred), for
// an icon that a widget is given as it is made and may never show.
class DeferredPngIconEngine : public QIconEngine
{
public:
    explicit DeferredPngIconEngine(QStringList paths);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override;
    QString key() const override;
    QIconEngine* clone() const override;

private:
    const QIcon& icon();

    QStringList m_paths;
    std::optional<QIcon> m_icon;
};
