/*
 * Serves the action list to a view as one column whose texts are told apart by role, and tells
 * attached views of each change through the begin and end calls around it. GetAction gives C++
 * code the whole record, including the callback, which no role exposes.
 */
#include "Gui/Models/CActionListModel.h"

CActionListModel::CActionListModel(QObject* parent) : QAbstractTableModel(parent) {}

int CActionListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_actions.size());
}

int CActionListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant CActionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= rowCount())
        return QVariant();
    const ActionProperties_t& action = m_actions[static_cast<std::size_t>(index.row())];
    // Only the three custom roles have a value; even Qt::DisplayRole gives an invalid QVariant.
    switch (role)
    {
        case ItemNameRole:
            return action.title;
        case SectionRole:
            return action.section;
        case ActionPanelSourceFileRole:
            return action.viewUrl;
        default:
            return QVariant();
    }
}

QVariant CActionListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section != 0)
        return QVariant();
    return QStringLiteral("Action");
}

QHash<int, QByteArray> CActionListModel::roleNames() const
{
    return {{ItemNameRole, "itemName"},
            {SectionRole, "section"},
            {ActionPanelSourceFileRole, "actionPanelSourceFile"}};
}

void CActionListModel::AddAction(ActionProperties_t action)
{
    const int row = rowCount();
    // Has to come before the vector changes. With three actions present the new one is announced
    // as row 3, first and last alike.
    beginInsertRows(QModelIndex(), row, row);
    m_actions.push_back(std::move(action));
    endInsertRows();
}

void CActionListModel::Clear()
{
    beginResetModel();
    m_actions.clear();
    endResetModel();
}

bool CActionListModel::GetAction(int row, ActionProperties_t& action) const
{
    // action is left untouched when the row is refused.
    if (row < 0 || row >= rowCount())
        return false;
    action = m_actions[static_cast<std::size_t>(row)];
    return true;
}
