/*
 * Keeps a module's properties as the library's fixed-size records and turns their fields into
 * QString only when a view asks. Both ways of adding end in the same AddProperty, which terminates
 * the fields and announces the new row.
 */
#include "Gui/Models/CModulePropertiesTableModel.h"

#include "Gui/Models/Utf8Text.h"

CModulePropertiesTableModel::CModulePropertiesTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int CModulePropertiesTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_properties.size());
}

int CModulePropertiesTableModel::columnCount(const QModelIndex& parent) const
{
    // There are two columns for the headers, but data() picks the field by role and not by column:
    // with ValueRole, both cells of a row give the value.
    return parent.isValid() ? 0 : 2;
}

QVariant CModulePropertiesTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= rowCount())
        return QVariant();
    const ModuleConfigProperty_t& property = m_properties[static_cast<std::size_t>(index.row())];
    switch (role)
    {
        case DescriptionRole:
            // The field's size goes along because the text sits in a fixed array.
            return Utf8Text::FromField(property.description, sizeof(property.description));
        case ValueRole:
            return Utf8Text::FromField(property.value, sizeof(property.value));
        default:
            return QVariant();
    }
}

QVariant CModulePropertiesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section)
    {
        case 0:
            return QStringLiteral("Property");
        case 1:
            return QStringLiteral("Value");
        default:
            return QVariant();
    }
}

QHash<int, QByteArray> CModulePropertiesTableModel::roleNames() const
{
    return {{DescriptionRole, "standardConfigPropertyDescription"},
            {ValueRole, "standardConfigPropertyValue"}};
}

// Takes the record by value, so ending its fields does not alter the caller's copy. The last byte
// of each field is given up to the terminator, whatever it held.
void CModulePropertiesTableModel::AddProperty(ModuleConfigProperty_t moduleProperty)
{
    // A record from the library is terminated within its fields; one from elsewhere is made so.
    moduleProperty.description[sizeof(moduleProperty.description) - 1] = '\0';
    moduleProperty.value[sizeof(moduleProperty.value) - 1] = '\0';
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_properties.push_back(moduleProperty);
    endInsertRows();
}

void CModulePropertiesTableModel::AddProperty(const QString& description, const QVariant& value)
{
    // Zeroed first, so that no byte of the record is left undefined.
    ModuleConfigProperty_t property{};
    Utf8Text::CopyToField(description, property.description, sizeof(property.description));
    // The value is stored as text: a QVariant holding 42 becomes "42", and one that cannot be
    // converted to a string becomes an empty text.
    Utf8Text::CopyToField(value.toString(), property.value, sizeof(property.value));
    AddProperty(property);
}

void CModulePropertiesTableModel::Clear()
{
    // A reset makes views drop the indexes they hold, so the rows need not be announced as removed
    // one by one.
    beginResetModel();
    m_properties.clear();
    endResetModel();
}
