/*
 * Paints a turning ring in two separate steps. A change of size, radius or colour goes through
 * updateSpinner, which derives the pixel radii and the cache key; ringImage later draws the ring
 * for that key or takes it from the pixmap cache. The repaint timer only requests frames, and
 * paint takes the angle from the elapsed clock time, so the timer and the clock share no tick
 * count.
 */
#include "Plugins/ActivityIndicator/CActivityIndicator.h"

#include <QConicalGradient>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace KivGui
{
CActivityIndicator::CActivityIndicator(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setFlag(QQuickItem::ItemHasContents, true);
    setWidth(100);
    setHeight(100);
    // The size is set before the signals are connected, so this one call does the first
    // calculation. In a constructor it reaches this class's updateSpinner, not an override.
    updateSpinner();
    connect(this, &QQuickItem::widthChanged, this, &CActivityIndicator::updateSpinner);
    connect(this, &QQuickItem::heightChanged, this, &CActivityIndicator::updateSpinner);
    connect(&m_repaintTimer, &QTimer::timeout, this, &CActivityIndicator::updateRotation);
    m_repaintTimer.setInterval(kRepaintPeriodMs);
    m_clock.start();
    UpdateRepaintTimer();
}

void CActivityIndicator::setInnerRadius(double innerRadius)
{
    if (qFuzzyCompare(innerRadius, m_innerRadius))
        return;
    m_innerRadius = innerRadius;
    updateSpinner();
    emit innerRadiusChanged();
}

void CActivityIndicator::setOuterRadius(double outerRadius)
{
    if (qFuzzyCompare(outerRadius, m_outerRadius))
        return;
    m_outerRadius = outerRadius;
    updateSpinner();
    emit outerRadiusChanged();
}

void CActivityIndicator::setBackgroundColor(const QColor& colour)
{
    if (colour == m_backgroundColor)
        return;
    m_backgroundColor = colour;
    updateSpinner();
    emit backgroundColorChanged();
}

void CActivityIndicator::setForegroundColor(const QColor& colour)
{
    if (colour == m_foregroundColor)
        return;
    m_foregroundColor = colour;
    updateSpinner();
    emit foregroundColorChanged();
}

// A start resets the clock, so the arc sets off from angle 0 instead of jumping to where the time
// spent stopped would put it.
void CActivityIndicator::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    // A started indicator turns at the same frame rate as after construction (a 1 ms timer would repaint a
    // thousand times a second for nothing).
    if (running)
        m_clock.restart();
    UpdateRepaintTimer();
    updateSpinner();
    emit runningChanged();
}

void CActivityIndicator::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    // This change is also reported when an ancestor is hidden or shown, so the timer follows what
    // is really visible.
    if (change == ItemVisibleHasChanged)
        UpdateRepaintTimer();
}

void CActivityIndicator::UpdateRepaintTimer()
{
    // Each repaint asks the window for a new frame: a hidden or stopped indicator must not ask, or an idle
    // window keeps a core busy.
    const bool turning = m_running && isVisible();
    // Calling start() on an active timer would begin its interval again and delay the next frame.
    if (turning && !m_repaintTimer.isActive())
        m_repaintTimer.start();
    else if (!turning)
        m_repaintTimer.stop();
}

void CActivityIndicator::setDuration(double duration)
{
    if (duration == m_duration)
        return;
    m_duration = duration;
    updateSpinner();
    emit durationChanged();
}

double CActivityIndicator::RotationAngle(qint64 elapsedMs, double duration)
{
    // A period below one whole millisecond cannot be turned through (and must not divide by zero).
    if (!(duration >= 1.0) || !std::isfinite(duration))
        return 0.0;
    // The cap keeps the conversion to 64 bits in range. With a duration of 1000, 2250 ms leave
    // 250, which gives 250 / 1000 * 360 = 90 degrees.
    const qint64 period = static_cast<qint64>(std::min(duration, 1e15));
    return static_cast<double>(elapsedMs % period) / duration * 360.0;
}

void CActivityIndicator::updateSpinner()
{
    // The shorter side sets the scale: at 100 by 60 the radius is 30, so the factors 0.8 and 1.0
    // give an inner radius of 24 and an outer one of 30.
    m_size = std::min(width(), height());
    const double radius = m_size * 0.5;
    m_actualInnerRadius = m_innerRadius * radius;
    m_actualOuterRadius = m_outerRadius * radius;
    m_cacheKey = QString("%1-%2-%3-%4")
                     .arg(m_backgroundColor.name(QColor::HexRgb), m_foregroundColor.name(QColor::HexRgb))
                     .arg(m_actualOuterRadius, 0, 'g', 6)
                     .arg(m_actualInnerRadius, 0, 'g', 6);
    emit actualInnerRadiusChanged();
    emit actualOuterRadiusChanged();
}

void CActivityIndicator::updateRotation()
{
    update();
}

// Indicators with the same key share one image. The cache may drop an entry at any time; the next
// paint then draws it again.
QPixmap CActivityIndicator::ringImage() const
{
    QPixmap ring;
    if (QPixmapCache::find(m_cacheKey, &ring))
        return ring;
    const double outer = m_actualOuterRadius;
    const double inner = m_actualInnerRadius;
    QPainterPath path;
    // With the odd-even rule the inner ellipse cuts a hole, so both fills below colour only the
    // band between the radii.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(QRectF(0, 0, 2 * outer, 2 * outer));
    path.addEllipse(QRectF(outer - inner, outer - inner, 2 * inner, 2 * inner));

    const int side = std::max(0, static_cast<int>(2 * outer));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An image without size is null, and no painter can begin on it.
    if (side > 0)
    {
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(path, m_backgroundColor);
        // The gradient runs anticlockwise while paint turns clockwise, so the sharp edge at 0.05
        // leads and the fade towards 0.8 trails.
        QConicalGradient gradient(QPointF(outer, outer), 0);
        gradient.setColorAt(0, Qt::transparent);
        gradient.setColorAt(0.05, m_foregroundColor);
        gradient.setColorAt(0.8, Qt::transparent);
        painter.fillPath(path, gradient);
    }
    ring = QPixmap::fromImage(image);
    QPixmapCache::insert(m_cacheKey, ring);
    return ring;
}

void CActivityIndicator::paint(QPainter* painter)
{
    const QPixmap ring = ringImage();
    // Taken from the clock, the angle stays right when frames come late or are skipped.
    const double angle = RotationAngle(m_clock.elapsed(), m_duration);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->translate(m_size / 2, m_size / 2);
    painter->rotate(angle);
    painter->translate(-m_size / 2, -m_size / 2);
    painter->drawPixmap(static_cast<int>((width() - m_size) / 2), static_cast<int>((height() - m_size) / 2),
                        ring);
}
} // namespace KivGui
