// Every view of the Kiv window as a person opens it on the demo bench, at the window's default size and at
// the smallest size the window allows: each control lies wholly inside its panel and the window, no control
// covers another, and each text field is wide enough to show what it is meant to hold. Each view is saved as
// a screenshot at both sizes.
#include "DemoBenchWindow.h"
#include "WindowDriver.h"

#include <QFontMetricsF>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace
{
enum class EControl
{
    Label,
    Icon,
    Button,
    TextField,
    Switch,
    ComboBox,
    RadioButton,
    Table,
};

struct Control_t
{
    QQuickItem* item;
    EControl kind;
    QRectF rect;   // in the window, as far as it is drawn
    QString panel; // objectName of the panel it belongs to
    QRectF panelRect;
};

// The panels of the window; every control belongs to the nearest of them that holds it.
const QStringList kPanels = {"headerBar", "connectedModulesView", "modulePropertiesView", "actionsPanel",
                             "pageLoaderContainer"};

// What kind of control an item is, by the first type of its class chain that names one; none for items that
// only hold or decorate others.
std::optional<EControl> KindOf(const QQuickItem* item)
{
    static const std::vector<std::pair<const char*, EControl>> kinds = {
        {"Button_QMLTYPE", EControl::Button},
        {"TextField_QMLTYPE", EControl::TextField},
        {"Switch_QMLTYPE", EControl::Switch},
        {"ComboBox_QMLTYPE", EControl::ComboBox},
        {"RadioButton_QMLTYPE", EControl::RadioButton},
        {"TableView_QMLTYPE", EControl::Table},
        {"QQuickText", EControl::Label},
        {"QQuickImage", EControl::Icon},
    };
    for (const QMetaObject* type = item->metaObject(); type != nullptr; type = type->superClass())
        for (const auto& [name, kind] : kinds)
            if (QByteArray(type->className()).startsWith(name))
                return kind;
    return std::nullopt;
}

bool IsShown(const QQuickItem* item)
{
    return item->isVisible() && item->opacity() > 0 && item->width() > 0 && item->height() > 0;
}

// The visible controls under `item`; a control's own parts are not walked.
void CollectControls(QQuickItem* item, const QString& panel, const QRectF& panelRect,
                     std::vector<Control_t>& controls)
{
    if (!IsShown(item))
        return;
    QString itemPanel = panel;
    QRectF itemPanelRect = panelRect;
    if (kPanels.contains(item->objectName()))
    {
        itemPanel = item->objectName();
        itemPanelRect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    if (const std::optional<EControl> kind = KindOf(item))
    {
        if (*kind == EControl::Label && item->property("text").toString().isEmpty())
            return;
        // A text is as wide as it is drawn, not as its box.
        const QRectF local =
            *kind == EControl::Label ? item->boundingRect() : QRectF(0, 0, item->width(), item->height());
        controls.push_back({item, *kind, item->mapRectToScene(local), itemPanel, itemPanelRect});
        return;
    }
    for (QQuickItem* child : item->childItems())
        CollectControls(child, itemPanel, itemPanelRect, controls);
}

QString Describe(const Control_t& control)
{
    QString text = control.item->property("text").toString();
    if (text.isEmpty())
        text = control.item->property("placeholderText").toString();
    return QStringLiteral("%1 \"%2\" (%3) at %4,%5 %6x%7")
        .arg(QString::fromLatin1(control.item->metaObject()->className()), text, control.item->objectName())
        .arg(control.rect.x())
        .arg(control.rect.y())
        .arg(control.rect.width())
        .arg(control.rect.height());
}

bool Contains(const QRectF& outer, const QRectF& inner)
{
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

QQuickItem* TextInputOf(QQuickItem* field)
{
    for (QQuickItem* child : field->childItems())
    {
        if (child->inherits("QQuickTextInput"))
            return child;
        if (QQuickItem* found = TextInputOf(child))
            return found;
    }
    return nullptr;
}

// The longest text a field is meant to show whole: its placeholder, what a read-only field shows, and as
// many of the widest character as its input mask takes.
double NeededTextWidth(QQuickItem* field, const QFont& font)
{
    const QFontMetricsF metrics(font);
    double needed = metrics.horizontalAdvance(field->property("placeholderText").toString());
    if (field->property("readOnly").toBool())
        needed = std::max(needed, metrics.horizontalAdvance(field->property("text").toString()));
    const QString mask = field->property("inputMask").toString().section(';', 0, 0);
    if (!mask.isEmpty())
    {
        double widest = 0;
        for (const QChar character : QStringLiteral("0123456789ABCDEF"))
            widest = std::max(widest, metrics.horizontalAdvance(character));
        needed = std::max(needed, widest * mask.size());
    }
    return needed;
}

QStringList LayoutFaults(QQuickWindow& window)
{
    std::vector<Control_t> controls;
    const QRectF windowRect(0, 0, window.width(), window.height());
    CollectControls(window.contentItem(), QString(), windowRect, controls);

    QStringList faults;
    if (controls.empty())
        faults << "no controls";
    for (std::size_t i = 0; i < controls.size(); ++i)
    {
        const Control_t& control = controls[i];
        if (!Contains(windowRect, control.rect) || !Contains(control.panelRect, control.rect))
            faults << Describe(control) + " runs out of " +
                          (control.panel.isEmpty() ? "the window" : control.panel);
        for (std::size_t j = i + 1; j < controls.size(); ++j)
        {
            const QRectF overlap = control.rect.intersected(controls[j].rect);
            if (overlap.width() > 1 && overlap.height() > 1)
                faults << Describe(control) + " overlaps " + Describe(controls[j]);
        }
        if (control.kind == EControl::TextField)
        {
            QQuickItem* input = TextInputOf(control.item);
            const double needed =
                input ? NeededTextWidth(control.item, input->property("font").value<QFont>()) : 0;
            if (input == nullptr || input->width() < needed)
                faults << Describe(control) + QStringLiteral(" shows %1 of the %2 pixels its text needs")
                                                  .arg(input ? input->width() : 0)
                                                  .arg(needed);
        }
    }
    return faults;
}
} // namespace

class CViewLayoutTests : public QObject
{
    Q_OBJECT

public:
    explicit CViewLayoutTests(QQuickWindow& window) : m_driver(window, KIV_SCREENSHOT_DIR), m_window(window)
    {
    }

private:
    CWindowDriver m_driver;
    QQuickWindow& m_window;

    static bool PolishPending(QQuickItem* item)
    {
        if (QQuickTest::qIsPolishScheduled(item))
            return true;
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(), PolishPending);
    }

    // The window at its default or its minimum size (which follows the action titles), laid out and drawn: no
    // overlay fades over it, no layout waits for its polish, and a frame has been drawn since.
    bool Settle(bool atMinimumSize)
    {
        const QSize size = atMinimumSize ? m_window.minimumSize() : QSize(1200, 960);
        if (m_window.size() != size)
            m_window.resize(size);
        if (!WaitUntil([&] { return m_window.size() == size; }))
            return false;
        auto* overlay = m_window.findChild<QQuickItem*>("progressOverlay");
        if (!WaitUntil([&] { return overlay == nullptr || !overlay->isVisible(); }, 60000))
            return false;
        int frames = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&m_window, &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        m_window.update();
        // A layout polished while the frame is drawn asks for the next frame itself.
        const bool drawn = WaitUntil([&] { return frames > 0 && !PolishPending(m_window.contentItem()); });
        QObject::disconnect(counting);
        return drawn;
    }

    QQuickItem* RightPaneView()
    {
        QQuickItem* loader = m_driver.Find("pageLoader");
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }

    // Selects the module and the action, as a person clicks them, and waits for the action's view.
    QQuickItem* OpenView(const QString& module, const QString& action, const QString& viewName)
    {
        QQmlContext* context = qmlEngine(&m_window)->rootContext();
        if (!m_driver.Click(m_driver.FindText(module, m_driver.Find("connectedModuleList"))) ||
            !WaitUntil([&] { return context->contextProperty("currentModuleFamily").toString() == module; }))
            return nullptr;
        if (!m_driver.Click(m_driver.FindText(action, m_driver.Find("actionsPanel"))))
            return nullptr;
        QQuickItem* view = nullptr;
        WaitUntil([&] {
            view = RightPaneView();
            return view != nullptr && view->objectName() == viewName;
        });
        return view;
    }

    // The preferences, as Ctrl+P shows them, on one of their pages.
    bool OpenPreferences(const QString& page)
    {
        // After the first module's view, which would otherwise replace them.
        if (!WaitUntil([this] { return RightPaneView() != nullptr; }))
            return false;
        // Shortcuts reach the active window only.
        m_window.requestActivate();
        if (!QTest::qWaitForWindowActive(&m_window, CWindowDriver::kWaitBoundMs))
            return false;
        QTest::keyClick(&m_window, Qt::Key_P, Qt::ControlModifier);
        QQuickItem* pages = m_driver.Find("preferencesPages", m_driver.Find("pageLoader"));
        if (pages == nullptr)
            return false;
        if (page == "General")
            return m_driver.Find("enumerateAutomaticallySwitch") != nullptr;
        if (!m_driver.Click(m_driver.FindText("USB devices", pages)) || !m_driver.Find("connectedDeviceList"))
            return false;
        if (page == "FTDI 2232H")
            return true;
        return m_driver.Click(m_driver.FindText(page)) &&
               m_driver.FindText("Selected USB driver:") != nullptr;
    }

private slots:
    void everyViewFitsTheWindow_data()
    {
        QTest::addColumn<bool>("atMinimumSize");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("page");
        struct View_t
        {
            const char* name;
            const char* module;
            const char* action;
            const char* view;
            const char* page;
        };
        const View_t views[] = {
            {"FpgaConfiguration", "Tolva GX7", "FPGA Configuration", "directConfigurationView", ""},
            {"SpiFlashProgram", "Tolva GX7", "SPI Flash Configuration", "spiFlashConfigurationView",
             "Program"},
            {"SpiFlashErase", "Tolva GX7", "SPI Flash Configuration", "spiFlashConfigurationView", "Erase"},
            {"SpiFlashRead", "Tolva GX7", "SPI Flash Configuration", "spiFlashConfigurationView", "Read"},
            {"BootFromSpiFlash", "Tolva GX7", "Boot from SPI Flash", "bootFromSpiFlashView", ""},
            {"BaseboardInformation", "Tolva GX7", "View Baseboard Information", "baseboardInformationView",
             ""},
            {"FtdiDeviceMode", "Tolva GX7", "FTDI 2232H Configuration", "baseboardFtdi2232hConfigurationView",
             ""},
            {"Fx3Program", "Brenna RD8", "Cypress FX3 Configuration", "fx3ConfigurationView",
             "Program firmware flash"},
            {"Fx3Erase", "Brenna RD8", "Cypress FX3 Configuration", "fx3ConfigurationView",
             "Erase firmware flash"},
            {"PreferencesGeneral", "", "", "", "General"},
            {"PreferencesUsbFtdi", "", "", "", "FTDI 2232H"},
            {"PreferencesUsbFx3", "", "", "", "Cypress FX3"},
        };
        for (const bool atMinimumSize : {false, true})
            for (const View_t& view : views)
                QTest::addRow("%s at the %s size", view.name, atMinimumSize ? "minimum" : "default")
                    << atMinimumSize << view.module << view.action << view.view << view.page;
    }

    void everyViewFitsTheWindow()
    {
        QFETCH(bool, atMinimumSize);
        QFETCH(QString, module);
        QFETCH(QString, action);
        QFETCH(QString, view);
        QFETCH(QString, page);

        QVERIFY(Settle(atMinimumSize));
        if (view.isEmpty())
        {
            QVERIFY(OpenPreferences(page));
        }
        else
        {
            QQuickItem* shown = OpenView(module, action, view);
            QVERIFY(shown != nullptr);
            QQuickItem* selector = m_driver.Find("operationSelector", shown, 0);
            if (!page.isEmpty() && selector->property("currentText").toString() != page)
                QVERIFY(m_driver.Choose(selector, page));
        }
        QVERIFY(Settle(atMinimumSize));

        const QStringList faults = LayoutFaults(m_window);
        const QString name = QString("ViewLayout-%1-%2")
                                 .arg(QString(QTest::currentDataTag()).section(' ', 0, 0))
                                 .arg(atMinimumSize ? "minimum" : "default");
        QVERIFY(m_window.grabWindow().save(QString(KIV_SCREENSHOT_DIR) + "/" + name + ".png"));
        QVERIFY2(faults.isEmpty(), qPrintable("\n" + faults.join("\n")));
    }
};

int main(int argc, char** argv)
{
    return RunOnDemoBenchWindow(argc, argv, [](QQuickWindow& window, Simulator::CBench&, const QString&) {
        return std::make_unique<CViewLayoutTests>(window);
    });
}

#include "ViewLayoutTests.moc"
