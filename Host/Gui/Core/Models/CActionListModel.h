#pragma once
// The actions offered for the selected module, in the order added.

#include "Gui/Models/ActionProperties.h"

#include <QAbstractTableModel>

#include <vector>

class CActionListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum ERole
    {
        ItemNameRole = Qt::UserRole,
        SectionRole,
        ActionPanelSourceFileRole
    };

    explicit CActionListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void AddAction(ActionProperties_t action);
    void Clear();
    // The action of a row; false for a row that does not exist.
    bool GetAction(int row, ActionProperties_t& action) const;

private:
    std::vector<ActionProperties_t> m_actions;
};
