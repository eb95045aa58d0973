/*
 * Serves a list of rows to Qt views by role and filters such rows by a text query. setRows() swaps
 * the whole list inside a model reset, updateRow() replaces one row and announces only that one,
 * and bind() passes each published vector to setRows(). The filter reads its source through roles
 * alone, and decides on a section by looking ahead at the rows below it.
 */
#include "ui/kit/row_list_model.h"

#include "ui/kit/bind.h"

#include <QPointer>

namespace qox::kit {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

RowListModel::RowListModel(QObject* parent) : QAbstractListModel(parent) {}

RowListModel::~RowListModel() = default;

void RowListModel::setRows(std::vector<ListRow> rows) {
    setRows(ListRows(std::move(rows)));
}

void RowListModel::setRows(ListRows rows) {
    // The swap has to happen between the two reset calls, so that views drop their old indexes and
    // read the new rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

bool RowListModel::updateRow(int index, ListRow row) {
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return false;
    // An equal row counts as success but sends no signal, which saves a repaint.
    if (rows_[static_cast<std::size_t>(index)] == row) return true;
    // The list may be shared with its publisher: change a copy.
    auto rows = rows_.copy();
    rows[static_cast<std::size_t>(index)] = std::move(row);
    rows_ = ListRows(std::move(rows));
    const QModelIndex changed = this->index(index);
    emit dataChanged(changed, changed);
    return true;
}

const ListRow* RowListModel::rowAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= rows_.size()) return nullptr;
    // Points into the current list, so it must not be kept across setRows() or updateRow().
    return &rows_[static_cast<std::size_t>(index)];
}

void RowListModel::bind(platform::Observable<std::vector<ListRow>>& rows) {
    setRows(rows.get());
    auto* link = detail::BindingLink::of(this);
    auto subscription = std::make_shared<platform::Observable<std::vector<ListRow>>::Subscription>(
        rows.observe([gate = link->gate(), this](const std::vector<ListRow>& next) {
            // `next` is captured by copy because a queued delivery can run after the publisher's
            // reference has gone.
            detail::deliver(gate, [this, next] { setRows(next); });
        }));
    link->keep(std::move(subscription));
}

int RowListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invalid root index has rows, and a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
    const ListRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (row == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole:
        // Assistive tools know the standard roles, not the ones declared here, so title and
        // subtitle are offered under those as well.
        case Qt::AccessibleTextRole:
            return qt(row->title);
        case Qt::AccessibleDescriptionRole:
            return qt(row->subtitle);
        case KindRole:
            return static_cast<int>(row->kind);
        case IdRole:
            return qt(row->id);
        case FlagRole:
            return qt(row->flagCode);
        case SubtitleRole:
            return qt(row->subtitle);
        case StarredRole:
            return row->starred;
        case ShowsStarRole:
            return row->showsStar;
        case ArrowRole:
            return row->hasArrow;
        default:
            return {};
    }
}

Qt::ItemFlags RowListModel::flags(const QModelIndex& index) const {
    const ListRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (row == nullptr) return Qt::NoItemFlags;
    // Headers and separators are read, never chosen.
    if (row->kind != ListRow::Kind::Item) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

RowFilterModel::RowFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
}

void RowFilterModel::setQuery(const QString& query) {
    // Trims and folds the query, so "  New   York " becomes "new york", and typing a trailing
    // space does not filter again.
    const QString normalised = query.simplified().toCaseFolded();
    if (normalised == query_) return;
    query_ = normalised;
    invalidateFilter();
}

bool RowFilterModel::matches(int sourceRow) const {
    const QModelIndex index = sourceModel()->index(sourceRow, 0);
    // Only the row's text is folded here; `query_` already is.
    return index.data(Qt::DisplayRole).toString().toCaseFolded().contains(query_) ||
           index.data(RowListModel::SubtitleRole).toString().toCaseFolded().contains(query_);
}

bool RowFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    // Needed ahead of the switch, which would drop separators even with no query.
    if (query_.isEmpty()) return true;
    const auto kindOf = [this](int row) {
        return static_cast<ListRow::Kind>(
            sourceModel()->index(row, 0).data(RowListModel::KindRole).toInt());
    };
    switch (kindOf(sourceRow)) {
        case ListRow::Kind::Item:
            return matches(sourceRow);
        case ListRow::Kind::Separator:
            return false;
        case ListRow::Kind::Section:
            // Scans down to the next section or the end of the list. With Section A, Oslo, Section
            // B, Paris and the query "par", A meets B without a match and goes, while B finds
            // Paris and stays. Separators are passed over, and the section's own title is not
            // searched.
            for (int row = sourceRow + 1; row < sourceModel()->rowCount(); ++row) {
                const auto kind = kindOf(row);
                if (kind == ListRow::Kind::Section) return false;
                if (kind == ListRow::Kind::Item && matches(row)) return true;
            }
            return false;
    }
    return false;
}

}  // namespace qox::kit

#include "moc_row_list_model.cpp"
