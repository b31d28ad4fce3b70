#pragma once
// The selected module's properties: one row per (description, value) pair, in the order added.

#include "KivLib.h"

#include <QAbstractTableModel>
#include <QVariant>

#include <vector>

class CModulePropertiesTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum ERole
    {
        DescriptionRole = Qt::UserRole,
        ValueRole
    };

    explicit CModulePropertiesTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void AddProperty(ModuleConfigProperty_t moduleProperty);
    // Description and value as text, each cut to its 64-byte field at a character boundary.
    void AddProperty(const QString& description, const QVariant& value);
    void Clear();

private:
    std::vector<ModuleConfigProperty_t> m_properties;
};
