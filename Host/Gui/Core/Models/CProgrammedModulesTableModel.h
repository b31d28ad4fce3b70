#pragma once
// The connected modules, one row per programmed module in the order the core library listed them.

#include "KivLib.h"

#include <QAbstractTableModel>

#include <vector>

class CProgrammedModulesTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum ERole
    {
        ModuleNameRole = Qt::UserRole,
        ModuleConfigurationRole,
        ModuleSerialNumberRole,
        ModuleMacAddressRole
    };

    explicit CProgrammedModulesTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void AddModule(ModuleInfo_t moduleInfo);
    // All rows of one enumeration, appended with a single insertion.
    void AddModules(const std::vector<ModuleInfo_t>& modules);
    void Clear();
    // The record of a row; false for a row that does not exist.
    bool GetModule(int row, ModuleInfo_t& moduleInfo) const;

private:
    std::vector<ModuleInfo_t> m_modules;
};
