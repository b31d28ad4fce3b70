// The window's own QML modules: the busy indicator and the file-system singleton, reached as QML reaches
// them.
#include "Plugins/ActivityIndicator/CActivityIndicator.h"
#include "Plugins/FileIo/CFileIoSingleton.h"
#include "Plugins/QmlPlugins.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Font configuration keeps its caches until exit by design; painting text-free rings still loads it.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its unmangled name, hence the C linkage, and drops each
    // leak whose call stack passes through a module that matches the pattern.
    return "leak:libfontconfig.so\n";
}

namespace
{
// The application and the QML modules are set up once for the suite, while the helpers build a new
// engine for each query, so no QML state passes from one test to the next.
class PluginTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Has to come before the application object, whose constructor chooses the platform
        // plugin; offscreen lets the tests run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so
        // these are static rather than locals that end with this function.
        static int argc = 1;
        static char name[] = "KivGuiPluginTests";
        static char* argv[] = {name, nullptr};
        // Kept until the process ends: a Qt application destroyed during exit handling crashes.
        if (QGuiApplication::instance() == nullptr)
            s_application = new QGuiApplication(argc, argv);
        KivGui::ImportQmlPlugins();
    }

    // Reads a property of a QML object built with the given module imported, as a view of the window would.
    static QVariant QmlProperty(const QString& import, const QString& object, const char* property)
    {
        // Declared first so that it is destroyed last, after the component and the created object
        // that depend on it.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The source is compiled from memory; the URL only names it in error messages and serves
        // as the base for relative paths.
        component.setData(("import QtQuick 2.12\nimport " + import + "\n" + object).toUtf8(),
                          QUrl("qrc:/test.qml"));
        std::unique_ptr<QObject> created(component.create());
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the next line guards the null pointer, giving an invalid QVariant.
        EXPECT_NE(created, nullptr) << component.errorString().toStdString();
        return created ? created->property(property) : QVariant();
    }

    // The expression becomes the binding of a var property, which is evaluated while the object is
    // created, so its result can be read like any other property.
    static QVariant EvaluateQml(const QString& import, const QString& expression)
    {
        return QmlProperty(import, "QtObject { property var result: " + expression + " }", "result");
    }

    // Nothing deletes it; the static pointer keeps the application reachable, and it stays null if
    // an application object already existed.
    static QGuiApplication* s_application;
};
QGuiApplication* PluginTest::s_application = nullptr;

TEST_F(PluginTest, IndicatorRadiiFollowTheSmallerSide)
{
    KivGui::CActivityIndicator indicator;
    // The outer radius is half the smaller side and the inner one 0.8 of that: 220 gives 110 and
    // 88, and 300 by 40 gives 20 and 16.
    indicator.setSize(QSizeF(220, 220));
    EXPECT_DOUBLE_EQ(indicator.actualOuterRadius(), 110);
    EXPECT_DOUBLE_EQ(indicator.actualInnerRadius(), 88);
    indicator.setSize(QSizeF(300, 40));
    EXPECT_DOUBLE_EQ(indicator.actualOuterRadius(), 20);
    EXPECT_DOUBLE_EQ(indicator.actualInnerRadius(), 16);
}

TEST_F(PluginTest, IndicatorAngleTurnsOncePerDurationAndSurvivesShortDurations)
{
    struct Case_t
    {
        qint64 elapsedMs;
        double duration;
        double angle;
    };
    // The angle is the elapsed part of a turn times 360, with whole turns dropped: 1250 ms of 1000
    // is a quarter past one turn, so 90, and 3 ms of 2 is one and a half turns, so 180. Durations
    // of 0, 0.5 and -5 must give 0.
    const Case_t cases[] = {{250, 1000, 90}, {1250, 1000, 90}, {0, 1000, 0}, {999, 1000, 359.64},
                            {100, 0, 0},     {100, 0.5, 0},    {100, -5, 0}, {3, 2, 180}};
    for (const Case_t& c : cases)
        EXPECT_NEAR(KivGui::CActivityIndicator::RotationAngle(c.elapsedMs, c.duration), c.angle, 1e-9)
            << c.elapsedMs << " ms of " << c.duration;

    // A zero duration set from QML paints without dividing by zero.
    KivGui::CActivityIndicator indicator;
    indicator.setDuration(0);
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // No expectation follows: the check is that painting returns.
    indicator.paint(&painter);
}

TEST_F(PluginTest, IndicatorRestartsAtItsOwnFrameRateAndStopsWhenNotRunning)
{
    KivGui::CActivityIndicator indicator;
    EXPECT_TRUE(indicator.isRepaintTimerActive());
    EXPECT_EQ(indicator.repaintPeriod(), KivGui::CActivityIndicator::kRepaintPeriodMs);
    indicator.setRunning(false);
    EXPECT_FALSE(indicator.isRepaintTimerActive());
    indicator.setRunning(true);
    EXPECT_TRUE(indicator.isRepaintTimerActive());
    // The period is checked again because stopping and restarting must not leave the timer at
    // another interval.
    EXPECT_EQ(indicator.repaintPeriod(), KivGui::CActivityIndicator::kRepaintPeriodMs);
}

// Every repaint renders the whole window: a hidden indicator, or one inside a hidden item, must not ask.
TEST_F(PluginTest, IndicatorRepaintsOnlyWhileVisibleAndRunning)
{
    QQuickItem overlay;
    KivGui::CActivityIndicator indicator;
    // This sets only the visual parent, through which visibility is inherited; it does not pass
    // ownership, so both items can live on the stack.
    indicator.setParentItem(&overlay);
    EXPECT_TRUE(indicator.isRepaintTimerActive());

    overlay.setVisible(false);
    EXPECT_FALSE(indicator.isRepaintTimerActive());
    // Switching running off and on under a hidden parent must not start the timer; only showing
    // the parent again does.
    indicator.setRunning(false);
    indicator.setRunning(true);
    EXPECT_FALSE(indicator.isRepaintTimerActive());
    overlay.setVisible(true);
    EXPECT_TRUE(indicator.isRepaintTimerActive());
    EXPECT_EQ(indicator.repaintPeriod(), KivGui::CActivityIndicator::kRepaintPeriodMs);

    indicator.setVisible(false);
    EXPECT_FALSE(indicator.isRepaintTimerActive());
    indicator.setVisible(true);
    // The reverse case: visible, but not running.
    indicator.setRunning(false);
    EXPECT_FALSE(indicator.isRepaintTimerActive());
}

TEST_F(PluginTest, IndicatorsThatDifferOnlyInOpacityShareOneRingImage)
{
    KivGui::CActivityIndicator first;
    KivGui::CActivityIndicator second;
    // The colours enter the key as RGB without alpha: 177, 210, 143 is b1d28f and 119, 183, 83 is
    // 77b753. The first indicator keeps its default colours, so equal keys also pin those
    // defaults.
    second.setBackgroundColor(QColor(177, 210, 143, 200));
    second.setForegroundColor(QColor(119, 183, 83, 10));
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(first.cacheKey(), "#b1d28f-#77b753-50-40");
    second.setForegroundColor(Qt::white);
    EXPECT_NE(first.cacheKey(), second.cacheKey());
}

TEST_F(PluginTest, IndicatorDrawsARingThatFillsTheItem)
{
    KivGui::CActivityIndicator indicator;
    indicator.setSize(QSizeF(100, 100));
    // Opaque, so that pixels on the ring can exceed the alpha limit of 200 below.
    indicator.setBackgroundColor(QColor(255, 0, 0, 255));
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&image);
        indicator.paint(&painter);
    }
    // On the ring at each side, nothing in the hole, nothing outside in the corners.
    for (const QPoint& onRing : {QPoint(5, 50), QPoint(95, 50), QPoint(50, 5), QPoint(50, 95)})
        EXPECT_GT(qAlpha(image.pixel(onRing)), 200) << onRing.x() << "," << onRing.y();
    // With radii 50 and 40 the ring covers distances 40 to 50 from the centre. The points above
    // lie at 45; here (30, 50) lies at 20, in the hole, and (1, 1) at about 69, outside.
    for (const QPoint& off : {QPoint(50, 50), QPoint(30, 50), QPoint(1, 1), QPoint(98, 98)})
        EXPECT_EQ(qAlpha(image.pixel(off)), 0) << off.x() << "," << off.y();
}

TEST_F(PluginTest, IndicatorIsAQmlTypeUnderItsUri)
{
    // The radius is read by property name from an object made in QML, so this covers the type's
    // registration and its property as well as the arithmetic.
    const QVariant radius = QmlProperty("com.velmorant.qmlcomponents.activityindicator 1.0",
                                        "ActivityIndicator { width: 220; height: 220 }", "actualInnerRadius");
    EXPECT_DOUBLE_EQ(radius.toDouble(), 88);
}

TEST_F(PluginTest, FileQueriesFromQml)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath("image.bin");
    {
        // The block closes the file, which flushes the buffered bytes before QML asks for its
        // size.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(1536, '\xAB'));
    }
    // A sparse file past 2 GiB: its size does not fit 32 bits.
    const QString large = folder.filePath("large.img");
    // The cast comes before the shift, so it is done in 64 bits; the result, 2147487744, is above
    // the signed 32-bit maximum of 2147483647.
    const qint64 largeSize = (qint64(1) << 31) + 4096;
    {
        QFile out(large);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Growing the file by resize sets its length without writing the data.
        ASSERT_TRUE(out.resize(largeSize));
    }
    // Never created: only its parent folder exists.
    const QString notYet = folder.filePath("not-yet-written.bin");

    struct Case_t
    {
        QString expression;
        QVariant expected;
    };
    // The path is put in at once and %1 is left for the function name, which each case fills in
    // with arg().
    const auto quoted = [](const QString& path) { return "FileIoSingleton.%1(\"" + path + "\")"; };
    // doesDirectoryExist asks about the folder that contains the path, so it is true for the
    // unwritten file and false below the missing folder; isDirectory asks about the path itself. A
    // folder counts as no file and has size 0.
    const Case_t cases[] = {
        {quoted(file).arg("doesFileExist"), true},
        {quoted(file).arg("getFileSizeBytes"), 1536},
        {quoted(large).arg("getFileSizeBytes"), double(largeSize)},
        {quoted(folder.path()).arg("getFileSizeBytes"), 0},
        {quoted(folder.path()).arg("doesFileExist"), false},
        {quoted(notYet).arg("doesFileExist"), false},
        {quoted(notYet).arg("getFileSizeBytes"), 0},
        {quoted(notYet).arg("doesDirectoryExist"), true},
        {quoted(notYet).arg("isDirectory"), false},
        {quoted(folder.path()).arg("isDirectory"), true},
        {quoted(folder.filePath("missing/child.bin")).arg("doesDirectoryExist"), false},
        {quoted("").arg("doesDirectoryExist"), false},
        {quoted("").arg("doesFileExist"), false},
        {quoted("").arg("isDirectory"), false},
    };
    for (const Case_t& c : cases)
    {
        const QVariant result = EvaluateQml("com.velmorant.qmlcomponents.fileio 1.0", c.expression);
        // Comparing as doubles lets one table hold booleans, as 1 and 0, and sizes; a double holds
        // the large size exactly.
        EXPECT_EQ(result.toDouble(), c.expected.toDouble()) << c.expression.toStdString();
    }
}
} // namespace
