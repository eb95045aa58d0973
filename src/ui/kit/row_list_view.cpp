#include "ui/kit/row_list_view.h"

#include "ui/kit/focus_style.h"
#include "ui/kit/icons.h"
#include "ui/kit/layer_style.h"
#include "ui/kit/theme.h"

#include <QKeyEvent>
#include <QPainter>

namespace qox::kit {

RowListView::RowListView(QWidget* parent) : RowListView(Icons::shared(), parent) {}

RowListView::RowListView(const Icons& icons, QWidget* parent)
    : QListView(parent),
      rows_(new RowListModel(this)),
      filter_(new RowFilterModel(this)),
      delegate_(new RowDelegate(icons, this)) {
    setObjectName(QStringLiteral("rowList"));
    setModel(rows_);
    setItemDelegate(delegate_);
    // One height for every row: the view lays out 2,000 rows without asking each one.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setFrameShape(QFrame::NoFrame);
    // The view reports a click also when the delegate took it for a star or an arrow.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!delegate_->lastReleaseOnButton()) emit rowChosen(index);
    });
}

void RowListView::setQuery(const QString& query) {
    filter_->setQuery(query);
    const bool filtering = !filter_->query().isEmpty();
    QAbstractItemModel* wanted = filtering ? static_cast<QAbstractItemModel*>(filter_) : rows_;
    if (model() == wanted) return;
    filter_->setSourceModel(filtering ? rows_ : nullptr);
    setModel(wanted);
}

void RowListView::setPlaceholderText(const QString& text) {
    placeholder_ = text;
    viewport()->update();
}

void RowListView::keyPressEvent(QKeyEvent* event) {
    // Arrows pick a row; Return or Enter takes it, as a click on it would.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier && currentIndex().isValid()) {
        emit rowChosen(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void RowListView::paintEvent(QPaintEvent* event) {
    if (model()->rowCount() > 0 || placeholder_.isEmpty()) {
        QListView::paintEvent(event);
    } else {
        QPainter painter(viewport());
        painter.setPen(Theme::named("DisabledText"));
        painter.drawText(viewport()->rect().adjusted(16, 16, -16, -16),
                         Qt::AlignCenter | Qt::TextWordWrap, placeholder_);
    }
    // With no row to take (none, or none that can be chosen) the row outline cannot show where
    // the keyboard is: the list outlines itself.
    const bool rowOutlined = currentIndex().flags().testFlag(Qt::ItemIsSelectable);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange) && !rowOutlined) {
        QPainter painter(viewport());
        paintFocusRing(painter, QRectF(viewport()->rect()), 4);
    }
}

void RowListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    viewport()->update();
}

void RowListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    viewport()->update();
}

}  // namespace qox::kit

#include "moc_row_list_view.cpp"
