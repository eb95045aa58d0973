#pragma once

#include "platform/observable.h"
#include "ui/kit/list_row.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

#include <memory>
#include <vector>

namespace qox::kit {

// A thin list model over a vector of rows: a new vector resets the list, a change of one row
// names only that row. No widget per row: a RowDelegate paints them.
class RowListModel : public QAbstractListModel {
    Q_OBJECT

  public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        IdRole,
        FlagRole,
        SubtitleRole,
        StarredRole,
        ShowsStarRole,
        ArrowRole,
    };

    explicit RowListModel(QObject* parent = nullptr);
    ~RowListModel() override;

    void setRows(std::vector<ListRow> rows);
    // Shows a shared list without copying it.
    void setRows(ListRows rows);
    // Replaces row `index`; false when there is no such row.
    bool updateRow(int index, ListRow row);
    const ListRows& rows() const { return rows_; }
    const ListRow* rowAt(int index) const;

    // Follows the observable: each new vector resets the list. A vector published on another
    // thread is queued to this model's thread. The observable must outlive the model.
    void bind(platform::Observable<std::vector<ListRow>>& rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    ListRows rows_;
    std::shared_ptr<void> subscription_;
};

// Filters rows by a query in their title or subtitle, ignoring case; a section stays while a
// row under it does, separators go while a query is set. Sources keep their order.
class RowFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    explicit RowFilterModel(QObject* parent = nullptr);

    QString query() const { return query_; }
    // Runs the filter only when the normalised query changed.
    void setQuery(const QString& query);

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    bool matches(int sourceRow) const;

    QString query_;
};

}  // namespace qox::kit
