#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantMap>

// One speech model as the Model tab lists it.
struct ModelRow {
    QString rawValue;
    QString displayName;
    bool isSelected = false;
    bool showsDelete = false;
    // A load of this model runs: its progress bar and text.
    bool showsProgress = false;
    double progress = 0.0;
    QString progressText;
    // The last load of this model failed: why, and Retry.
    QString errorText;
    bool showsRetry = false;
    // Still serving while the selected model is not ready.
    QString inUseText;

    bool operator==(const ModelRow &) const = default;
};

// The rows of one of the Model tab's lists. A new set of rows with the same
// models updates the changed rows in place, so the view keeps its delegates.
class ModelRowList : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        rawValueRole = Qt::UserRole + 1,
        displayNameRole,
        isSelectedRole,
        showsDeleteRole,
        showsProgressRole,
        progressRole,
        progressTextRole,
        errorTextRole,
        showsRetryRole,
        inUseTextRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<ModelRow> &rows);
    const QList<ModelRow> &rows() const { return m_rows; }
    // The row at `row` by role name (an empty map outside the list).
    Q_INVOKABLE QVariantMap get(int row) const;

private:
    QList<ModelRow> m_rows;
};
