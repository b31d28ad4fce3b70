// The table models (headers, roles, invalid indexes, resets), the cut of texts into record fields, and which
// actions a module gets.
#include "Gui/Actions/ActionTable.h"
#include "Gui/Actions/ViewConnections.h"
#include "Gui/Models/CActionListModel.h"
#include "Gui/Models/CModulePropertiesTableModel.h"
#include "Gui/Models/CProgrammedModulesTableModel.h"
#include "Gui/Models/Utf8Text.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace
{
// The defaults give an FPGA on an FTDI interface with baseboard 0, so the model tests need to name
// only a family and a serial number, while the action tests set the type, interface and baseboard
// that decide the result.
ModuleInfo_t Module(const char* family, std::uint32_t serial, int moduleType = ModuleTypeFpga,
                    std::uint32_t interfaceType = ModuleInterfaceFtdi2232h, std::uint32_t baseboard = 0)
{
    // The zero fill matters for the copies below: strncpy writes no terminator when it fills its
    // count, so each copy stops one byte short and leaves the last byte 0.
    ModuleInfo_t module{};
    std::strncpy(module.productFamilyName, family, sizeof(module.productFamilyName) - 1);
    std::strncpy(module.configurationName, "Custom", sizeof(module.configurationName) - 1);
    std::strncpy(module.macAddressText, "00:0A:35:01:02:03", sizeof(module.macAddressText) - 1);
    module.serialNumber = serial;
    module.moduleType = moduleType;
    module.interfaceType = interfaceType;
    module.baseboardType = baseboard;
    return module;
}

// Joins title and section as "title/section", so that one list comparison checks the titles, their
// sections and their order. Two actions with the same title stay distinct when their sections
// differ.
QStringList Titles(const std::vector<ActionProperties_t>& actions)
{
    QStringList titles;
    for (const auto& action : actions)
        titles << action.title + QStringLiteral("/") + action.section;
    return titles;
}
} // namespace

// QTest stores test data in QVariants, so a record needs a metatype before addColumn and QFETCH
// can use it in actionsOfAModule. The macro has to stand at global scope, ahead of those uses.
Q_DECLARE_METATYPE(ModuleInfo_t)

class ModelTests : public QObject
{
    Q_OBJECT
private slots:
    void headers_data()
    {
        // The column holds plain QObject pointers, a type Qt already knows as a metatype;
        // headers() casts them back to the model interface. The models get the test object as
        // parent because they must outlive this function.
        QTest::addColumn<QObject*>("model");
        QTest::addColumn<QStringList>("headers");
        QTest::newRow("modules") << static_cast<QObject*>(new CProgrammedModulesTableModel(this))
                                 << QStringList{"Module name", "Configuration", "Serial number",
                                                "MAC address"};
        QTest::newRow("properties") << static_cast<QObject*>(new CModulePropertiesTableModel(this))
                                    << QStringList{"Property", "Value"};
        QTest::newRow("actions") << static_cast<QObject*>(new CActionListModel(this))
                                 << QStringList{"Action"};
    }

    void headers()
    {
        QFETCH(QObject*, model);
        QFETCH(QStringList, headers);
        auto* table = qobject_cast<QAbstractItemModel*>(model);
        QCOMPARE(table->rowCount(), 0);
        // The expected list fixes the column count too, so a column added to a model fails here
        // even if its header text is right.
        QCOMPARE(table->columnCount(), headers.size());
        for (int column = 0; column < headers.size(); ++column)
        {
            QCOMPARE(table->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), headers[column]);
            // A header answers the display role of the horizontal header; tooltips and row headers
            // must give an invalid QVariant.
            QVERIFY(!table->headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid());
            QVERIFY(!table->headerData(column, Qt::Vertical, Qt::DisplayRole).isValid());
        }
        // The sections just outside the range, one past the last column and -1, must yield nothing
        // rather than read beyond the titles.
        QVERIFY(!table->headerData(headers.size(), Qt::Horizontal, Qt::DisplayRole).isValid());
        QVERIFY(!table->headerData(-1, Qt::Horizontal, Qt::DisplayRole).isValid());
    }

    void modulesRolesAndInvalidIndexes()
    {
        CProgrammedModulesTableModel model;
        // Attached while the model is still empty, so the tester also checks the signals and row
        // counts of the insertions that follow, and reports a breach as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // This serial is above 2147483647, the largest signed 32-bit value. A conversion through
        // int would show -294967296 instead of the 4000000000 expected below.
        model.AddModule(Module("Tolva GX7", 4000000000u));
        model.AddModules({Module("Brenna VL5", 7), Module("Brenna RD8", 8)});
        QCOMPARE(model.rowCount(), 3);

        // The numbers start at Qt::UserRole, which is 256. They are written out, as are the names,
        // so that renumbering or renaming a role fails here; QML delegates reach model data by
        // these names.
        const QHash<int, QByteArray> expectedRoles{{256, "moduleName"},
                                                   {257, "moduleConfiguration"},
                                                   {258, "moduleSerialNumber"},
                                                   {259, "moduleMacAddress"}};
        QCOMPARE(model.roleNames(), expectedRoles);
        // The column of a valid index does not change a role's value.
        for (int column = 0; column < 4; ++column)
        {
            const QModelIndex index = model.index(0, column);
            QCOMPARE(model.data(index, 256).toString(), QStringLiteral("Tolva GX7"));
            QCOMPARE(model.data(index, 257).toString(), QStringLiteral("Custom"));
            QCOMPARE(model.data(index, 258).toString(), QStringLiteral("4000000000"));
            QCOMPARE(model.data(index, 259).toString(), QStringLiteral("00:0A:35:01:02:03"));
            QCOMPARE(model.data(index, Qt::ToolTipRole).toString(),
                     QStringLiteral("Double-click to open module"));
            // The texts are available through the named roles alone: the display role gives
            // nothing, and neither does 260, the first number after the last role.
            QVERIFY(!model.data(index, Qt::DisplayRole).isValid());
            QVERIFY(!model.data(index, 260).isValid());
        }
        // Row 2 is the last of the three, so the batch was appended after the single module and
        // kept its own order. The next three checks ask for row 3, an invalid index and row -1,
        // which must give no value.
        QCOMPARE(model.data(model.index(2, 0), 256).toString(), QStringLiteral("Brenna RD8"));
        QVERIFY(!model.data(model.index(3, 0), 256).isValid());
        QVERIFY(!model.data(QModelIndex(), 256).isValid());
        QVERIFY(!model.data(model.index(-1, 0), 256).isValid());
    }

    void propertiesAndActionsRoles()
    {
        CModulePropertiesTableModel properties;
        QAbstractItemModelTester propertiesTester(&properties,
                                                  QAbstractItemModelTester::FailureReportingMode::QtTest);
        ModuleConfigProperty_t record{};
        std::strcpy(record.description, "FPGA Device");
        std::strcpy(record.value, "XC7A35T");
        properties.AddProperty(record);
        // The overload for a number stores it as text, so the value role returns "3" below.
        properties.AddProperty(QStringLiteral("Revision"), 3);
        QCOMPARE(properties.roleNames(), (QHash<int, QByteArray>{{256, "standardConfigPropertyDescription"},
                                                                 {257, "standardConfigPropertyValue"}}));
        // The columns are crossed on purpose: the description is read through column 1 and the
        // value through column 0, which shows that the role, not the column, picks the text.
        QCOMPARE(properties.data(properties.index(0, 1), 256).toString(), QStringLiteral("FPGA Device"));
        QCOMPARE(properties.data(properties.index(0, 0), 257).toString(), QStringLiteral("XC7A35T"));
        QCOMPARE(properties.data(properties.index(1, 0), 257).toString(), QStringLiteral("3"));
        QVERIFY(!properties.data(properties.index(2, 0), 256).isValid());

        CActionListModel actions;
        QAbstractItemModelTester actionsTester(&actions,
                                               QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Depends on the table's order: entry 0 must be the FPGA configuration, whose title,
        // section and view file are compared below.
        actions.AddAction(ActionTable::AllActions().at(0));
        QCOMPARE(
            actions.roleNames(),
            (QHash<int, QByteArray>{{256, "itemName"}, {257, "section"}, {258, "actionPanelSourceFile"}}));
        QCOMPARE(actions.data(actions.index(0, 0), 256).toString(), QStringLiteral("FPGA Configuration"));
        QCOMPARE(actions.data(actions.index(0, 0), 257).toString(), QStringLiteral("MODULE"));
        QCOMPARE(actions.data(actions.index(0, 0), 258).toString(),
                 QStringLiteral("qrc:///views/DirectConfigurationView.qml"));
        QVERIFY(!actions.data(actions.index(1, 0), 256).isValid());
        QVERIFY(!actions.data(actions.index(0, 0), Qt::DisplayRole).isValid());
    }

    // Each Clear is one model reset, also of an empty model.
    void clearResetsOnce()
    {
        CProgrammedModulesTableModel modules;
        CModulePropertiesTableModel properties;
        CActionListModel actions;
        modules.AddModule(Module("Tolva GX7", 1));
        properties.AddProperty(QStringLiteral("a"), QStringLiteral("b"));
        actions.AddAction(ActionTable::AllActions().at(1));
        // Each model holds one row at this point, so the final row count of 0 shows that Clear
        // really emptied it.
        for (QAbstractItemModel* model :
             std::initializer_list<QAbstractItemModel*>{&modules, &properties, &actions})
        {
            QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            // The spies are created after the rows were added and anew for each model, so they
            // count nothing but what Clear emits.
            QSignalSpy resets(model, &QAbstractItemModel::modelReset);
            QSignalSpy removals(model, &QAbstractItemModel::rowsRemoved);
            // With a direct connection the lambda runs at once in this thread, so the spies hold
            // their final counts when the call returns.
            QMetaObject::invokeMethod(
                model,
                [model] {
                    // The loop has only base pointers, so the concrete type must be found before
                    // its Clear can be called. The last branch takes whatever is left as the
                    // action list; a fourth model in the loop would need its own branch.
                    if (auto* m = qobject_cast<CProgrammedModulesTableModel*>(model))
                        m->Clear();
                    else if (auto* p = qobject_cast<CModulePropertiesTableModel*>(model))
                        p->Clear();
                    else
                        qobject_cast<CActionListModel*>(model)->Clear();
                },
                Qt::DirectConnection);
            QCOMPARE(resets.count(), 1);
            // A Clear built on row removal would also leave the model empty; this count tells the
            // two apart.
            QCOMPARE(removals.count(), 0);
            QCOMPARE(model->rowCount(), 0);
        }
    }

    // The limit counts UTF-8 bytes, not characters, and at most 63 are kept. A character that does
    // not fit whole is dropped whole: 62 letters plus a 2-byte character make 64 bytes, so 62
    // remain, while 59 letters plus a 4-byte character make exactly 63 and stay.
    void textsCutToFieldAtCharacterBoundary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("100 ASCII characters keep 63")
            << QString(100, QLatin1Char('x')) << QByteArray(63, 'x');
        QTest::newRow("fits") << QStringLiteral("Speed Grade") << QByteArray("Speed Grade");
        // 62 ASCII bytes, then a 2-byte character whose second byte would be the 64th.
        QTest::newRow("2-byte character at the cut")
            << QString(62, QLatin1Char('a')) + QString::fromUtf8("ä") << QByteArray(62, 'a');
        // 61 bytes, then a 3-byte character across the cut.
        QTest::newRow("3-byte character across the cut")
            << QString(61, QLatin1Char('a')) + QString::fromUtf8("€") << QByteArray(61, 'a');
        // A 4-byte character that ends exactly at byte 63 stays whole.
        QTest::newRow("4-byte character ending at the cut")
            << QString(59, QLatin1Char('a')) + QString::fromUtf8("😀") + QStringLiteral("b")
            << QByteArray(59, 'a') + QString::fromUtf8("😀").toUtf8();
    }

    void textsCutToFieldAtCharacterBoundary()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        CModulePropertiesTableModel model;
        // The same text goes in as description and as value, so one row of data checks the cut of
        // both fields.
        model.AddProperty(text, text);
        const QString expected = QString::fromUtf8(stored);
        QCOMPARE(model.data(model.index(0, 0), 256).toString(), expected);
        QCOMPARE(model.data(model.index(0, 0), 257).toString(), expected);
        // Checks the test data itself: expected bytes ending inside a character would decode to
        // the replacement character, and the comparisons above could then accept a broken cut.
        QVERIFY(!expected.contains(QChar::ReplacementCharacter));
    }

    void actionsOfAModule_data()
    {
        QTest::addColumn<ModuleInfo_t>("module");
        QTest::addColumn<QStringList>("actions");
        // The fullest list: baseboard 28 on FTDI brings two BASEBOARD actions after the three of
        // the module. The next row, with baseboard 0, has neither of them, and as a SoC it has no
        // FPGA configuration.
        QTest::newRow("FPGA on FTDI board 28")
            << Module("Brenna VL5", 1, ModuleTypeFpga, ModuleInterfaceFtdi2232h, 28)
            << QStringList{"FPGA Configuration/MODULE", "SPI Flash Configuration/MODULE",
                           "Boot from SPI Flash/MODULE", "View Baseboard Information/BASEBOARD",
                           "FTDI 2232H Configuration/BASEBOARD"};
        QTest::newRow("SoC on FTDI without system controller")
            << Module("Brenna RD8", 1, ModuleTypeSoc, ModuleInterfaceFtdi2232h, 0)
            << QStringList{"SPI Flash Configuration/MODULE", "Boot from SPI Flash/MODULE"};
        // The FX3 action is listed under BASEBOARD here and under MODULE in the next two rows, so
        // the section has to be part of the comparison.
        QTest::newRow("Tolva on FX3")
            << Module("Tolva GX7", 1, ModuleTypeFpga, ModuleInterfaceCypressFx3, 29)
            << QStringList{"FPGA Configuration/MODULE", "SPI Flash Configuration/MODULE",
                           "Boot from SPI Flash/MODULE", "Cypress FX3 Configuration/BASEBOARD"};
        QTest::newRow("Brenna on FX3")
            << Module("Brenna RD8", 1, ModuleTypeSoc, ModuleInterfaceCypressFx3, 0)
            << QStringList{"SPI Flash Configuration/MODULE", "Boot from SPI Flash/MODULE",
                           "Cypress FX3 Configuration/MODULE"};
        // Family names are matched with regard to case: the lower-case name gets the MODULE entry.
        // Type 0 brings no configuration or boot action, which leaves the FX3 one alone.
        QTest::newRow("lower-case tolva on FX3") << Module("tolva GX7", 1, 0, ModuleInterfaceCypressFx3, 0)
                                                 << QStringList{"Cypress FX3 Configuration/MODULE"};
        // Baseboard 28 adds nothing by itself; without a known interface even its information view
        // is absent.
        QTest::newRow("unknown type and interface") << Module("Tolva GX7", 1, 3, 3, 28) << QStringList{};
    }

    void actionsOfAModule()
    {
        QFETCH(ModuleInfo_t, module);
        QFETCH(QStringList, actions);
        QCOMPARE(Titles(ActionTable::ActionsForModule(module)), actions);
    }

    void actionTableViewsAndCallbacks()
    {
        const auto& all = ActionTable::AllActions();
        // Comes before the loop because a failed QCOMPARE leaves the function: a longer table
        // would otherwise index past the seven expected entries.
        QCOMPARE(all.size(), std::size_t(7));
        // Listed in table order, which is not the order a module's actions appear in: here the
        // boot view precedes the flash configuration, while ActionsForModule returns them the
        // other way round. The FX3 view stands twice, as its action exists for both sections, and
        // the baseboard information has no callback.
        const std::pair<const char*, ViewLoadedCallback> expected[] = {
            {"qrc:///views/DirectConfigurationView.qml", &ViewConnections::ConnectDirectConfigurationView},
            {"qrc:///views/BootFromSpiFlash.qml", &ViewConnections::ConnectBootFromSpiFlashView},
            {"qrc:///views/SpiFlashConfigView.qml", &ViewConnections::ConnectSpiFlashConfigurationView},
            {"qrc:///views/Ftdi2232h_Baseboard.qml",
             &ViewConnections::ConnectBaseboardFtdi2232hConfigurationView},
            {"qrc:///views/BaseBoardInformation.qml", nullptr},
            {"qrc:///views/CypressFx3.qml", &ViewConnections::ConnectFx3ConfigurationView},
            {"qrc:///views/CypressFx3.qml", &ViewConnections::ConnectFx3ConfigurationView}};
        for (std::size_t row = 0; row < all.size(); ++row)
        {
            QCOMPARE(all[row].viewUrl, QString::fromLatin1(expected[row].first));
            QVERIFY(all[row].callback == expected[row].second);
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ModelTests)
#include "ModelTests.moc"
