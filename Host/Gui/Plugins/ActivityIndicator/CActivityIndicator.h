#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QQuickPaintedItem>
#include <QString>
#include <QTimer>

namespace KivGui
{
// A busy indicator: a ring with an arc that turns once per duration. The ring image is drawn once per
// look and kept in the process-wide pixmap cache; each frame only rotates and copies it.
class CActivityIndicator : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double innerRadius READ innerRadius WRITE setInnerRadius NOTIFY innerRadiusChanged)
    Q_PROPERTY(double outerRadius READ outerRadius WRITE setOuterRadius NOTIFY outerRadiusChanged)
    Q_PROPERTY(
        QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(
        QColor foregroundColor READ foregroundColor WRITE setForegroundColor NOTIFY foregroundColorChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(double actualInnerRadius READ actualInnerRadius NOTIFY actualInnerRadiusChanged)
    Q_PROPERTY(double actualOuterRadius READ actualOuterRadius NOTIFY actualOuterRadiusChanged)

public:
    static constexpr int kRepaintPeriodMs = 20;

    explicit CActivityIndicator(QQuickItem* parent = nullptr);

    double innerRadius() const { return m_innerRadius; }
    double outerRadius() const { return m_outerRadius; }
    QColor backgroundColor() const { return m_backgroundColor; }
    QColor foregroundColor() const { return m_foregroundColor; }
    bool running() const { return m_running; }
    double duration() const { return m_duration; }
    double actualInnerRadius() const { return m_actualInnerRadius; }
    double actualOuterRadius() const { return m_actualOuterRadius; }

    void setInnerRadius(double innerRadius);
    void setOuterRadius(double outerRadius);
    void setBackgroundColor(const QColor& colour);
    void setForegroundColor(const QColor& colour);
    void setRunning(bool running);
    void setDuration(double duration);

    // The angle of the arc, in degrees, after the given time; 0 while the duration is below a millisecond.
    static double RotationAngle(qint64 elapsedMs, double duration);
    // The pixmap-cache key of the ring image for the current look.
    QString cacheKey() const { return m_cacheKey; }
    bool isRepaintTimerActive() const { return m_repaintTimer.isActive(); }
    int repaintPeriod() const { return m_repaintTimer.interval(); }

    void paint(QPainter* painter) override;

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

signals:
    void innerRadiusChanged();
    void outerRadiusChanged();
    void backgroundColorChanged();
    void foregroundColorChanged();
    void runningChanged();
    void durationChanged();
    void actualInnerRadiusChanged();
    void actualOuterRadiusChanged();

protected slots:
    virtual void updateSpinner();
    virtual void updateRotation();

private:
    QPixmap ringImage() const;
    // The timer runs exactly while the indicator is running and visible.
    void UpdateRepaintTimer();

    double m_innerRadius = 0.8;
    double m_outerRadius = 1.0;
    QColor m_backgroundColor{177, 210, 143, 70};
    QColor m_foregroundColor{119, 183, 83, 255};
    bool m_running = true;
    double m_duration = 1000;
    double m_actualInnerRadius = 0;
    double m_actualOuterRadius = 0;
    double m_size = 0;
    QString m_cacheKey;
    QTimer m_repaintTimer;
    QElapsedTimer m_clock;
};
} // namespace KivGui
