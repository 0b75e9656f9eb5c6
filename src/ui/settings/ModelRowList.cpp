#include "ModelRowList.h"

int ModelRowList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ModelRowList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const ModelRow &row = m_rows.at(index.row());
    switch (Role(role)) {
    case rawValueRole:
        return row.rawValue;
    case displayNameRole:
        return row.displayName;
    case isSelectedRole:
        return row.isSelected;
    case showsDeleteRole:
        return row.showsDelete;
    case showsProgressRole:
        return row.showsProgress;
    case progressRole:
        return row.progress;
    case progressTextRole:
        return row.progressText;
    case errorTextRole:
        return row.errorText;
    case showsRetryRole:
        return row.showsRetry;
    case inUseTextRole:
        return row.inUseText;
    }
    return QVariant();
}

QHash<int, QByteArray> ModelRowList::roleNames() const
{
    return {
        {rawValueRole, "rawValue"},
        {displayNameRole, "displayName"},
        {isSelectedRole, "isSelected"},
        {showsDeleteRole, "showsDelete"},
        {showsProgressRole, "showsProgress"},
        {progressRole, "progress"},
        {progressTextRole, "progressText"},
        {errorTextRole, "errorText"},
        {showsRetryRole, "showsRetry"},
        {inUseTextRole, "inUseText"},
    };
}

void ModelRowList::setRows(const QList<ModelRow> &rows)
{
    const bool sameModels = rows.size() == m_rows.size()
        && std::equal(rows.begin(), rows.end(), m_rows.begin(),
                      [](const ModelRow &a, const ModelRow &b) { return a.rawValue == b.rawValue; });
    if (!sameModels) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        emit dataChanged(index(i), index(i));
    }
}

QVariantMap ModelRowList::get(int row) const
{
    QVariantMap map;
    if (row < 0 || row >= m_rows.size())
        return map;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return map;
}
