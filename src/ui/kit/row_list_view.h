#pragma once

#include "ui/kit/row_delegate.h"
#include "ui/kit/row_list_model.h"

#include <QListView>

namespace qox::kit {

// A long list with no widget per row: the rows of a RowListModel (through a filter) painted by
// one RowDelegate, all of one height. While nothing is listed it shows its placeholder.
class RowListView : public QListView {
    Q_OBJECT

  public:
    // Uses the shared icons.
    explicit RowListView(QWidget* parent = nullptr);
    RowListView(const Icons& icons, QWidget* parent);

    RowListModel* rows() const { return rows_; }
    // Shows the rows matching `query` (see RowFilterModel); an empty query shows them all.
    // The filter sits between the rows and the view only while a query is set, so a new list
    // costs no filtering when nobody searches.
    void setQuery(const QString& query);
    QString query() const { return filter_->query(); }
    RowDelegate* rowDelegate() const { return delegate_; }
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return placeholder_; }

  signals:
    // A row clicked outside its star and arrow, or the current row taken with Return.
    void rowChosen(const QModelIndex& index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    RowListModel* rows_;
    RowFilterModel* filter_;
    RowDelegate* delegate_;
    QString placeholder_;
};

}  // namespace qox::kit
