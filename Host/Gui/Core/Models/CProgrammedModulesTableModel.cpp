/*
 * Lists modules for a Qt view that reads cells by named role: roleNames gives the names, data
 * turns a stored record's field into text, and GetModule hands back the whole record of a row.
 * AddModules and Clear wrap each change of m_modules in the model's begin and end calls, so
 * attached views stay in step with the vector.
 */
#include "Gui/Models/CProgrammedModulesTableModel.h"

#include "Gui/Models/Utf8Text.h"

namespace
{
template <std::size_t N> QString FieldText(const char (&field)[N])
{
    return Utf8Text::FromField(field, N);
}
} // namespace

CProgrammedModulesTableModel::CProgrammedModulesTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int CProgrammedModulesTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a row is being asked for its children; this flat table has none.
    return parent.isValid() ? 0 : static_cast<int>(m_modules.size());
}

int CProgrammedModulesTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant CProgrammedModulesTableModel::data(const QModelIndex& index, int role) const
{
    // Checked before the vector is indexed, so a stale or foreign index yields an empty value.
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= rowCount())
        return QVariant();
    const ModuleInfo_t& module = m_modules[static_cast<std::size_t>(index.row())];
    // The role alone picks the field; the column plays no part, and Qt::DisplayRole falls to the
    // default and gives an empty value.
    switch (role)
    {
        case Qt::ToolTipRole:
            return QStringLiteral("Double-click to open module");
        case ModuleNameRole:
            return FieldText(module.productFamilyName);
        case ModuleConfigurationRole:
            return FieldText(module.configurationName);
        case ModuleSerialNumberRole:
            return QString::number(module.serialNumber);
        case ModuleMacAddressRole:
            return FieldText(module.macAddressText);
        default:
            return QVariant();
    }
}

QVariant CProgrammedModulesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section)
    {
        case 0:
            return QStringLiteral("Module name");
        case 1:
            return QStringLiteral("Configuration");
        case 2:
            return QStringLiteral("Serial number");
        case 3:
            return QStringLiteral("MAC address");
        default:
            return QVariant();
    }
}

QHash<int, QByteArray> CProgrammedModulesTableModel::roleNames() const
{
    return {{ModuleNameRole, "moduleName"},
            {ModuleConfigurationRole, "moduleConfiguration"},
            {ModuleSerialNumberRole, "moduleSerialNumber"},
            {ModuleMacAddressRole, "moduleMacAddress"}};
}

void CProgrammedModulesTableModel::AddModule(ModuleInfo_t moduleInfo)
{
    AddModules({moduleInfo});
}

void CProgrammedModulesTableModel::AddModules(const std::vector<ModuleInfo_t>& modules)
{
    if (modules.empty())
        return;
    // beginInsertRows takes an inclusive last row: with 2 rows present and 3 modules added it
    // announces rows 2 to 4. An empty batch would give a last row below the first, hence the early
    // return.
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(modules.size()) - 1);
    m_modules.insert(m_modules.end(), modules.begin(), modules.end());
    endInsertRows();
}

void CProgrammedModulesTableModel::Clear()
{
    beginResetModel();
    m_modules.clear();
    endResetModel();
}

bool CProgrammedModulesTableModel::GetModule(int row, ModuleInfo_t& moduleInfo) const
{
    // On false, moduleInfo keeps what the caller had in it.
    if (row < 0 || row >= rowCount())
        return false;
    moduleInfo = m_modules[static_cast<std::size_t>(row)];
    return true;
}
