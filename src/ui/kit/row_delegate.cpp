/*
 * Draws rows from the model's roles and turns left clicks on a row's star or arrow into signals.
 * paint() chooses the drawing by row kind, while editorEvent() asks areaAt() which button is under
 * the pointer. Both rely on starRect() and arrowRect(), so a button answers where it is drawn. A
 * press stores its row and area, and the release is compared with them before a signal goes out.
 * The outcome stays readable afterwards, so a view can tell a button click from a row choice.
 */
#include "ui/kit/row_delegate.h"

#include "ui/kit/icons.h"
#include "ui/kit/list_row.h"
#include "ui/kit/row_list_model.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace qox::kit {

namespace {

constexpr int kMargin = 16;
constexpr int kGap = 12;

ListRow::Kind kindOf(const QModelIndex& index) {
    return static_cast<ListRow::Kind>(index.data(RowListModel::KindRole).toInt());
}

}  // namespace

RowDelegate::RowDelegate(const Icons& icons, QObject* parent)
    : QStyledItemDelegate(parent), icons_(icons) {}

// The list widens every row to its viewport. The option's rect is the whole view, scroll bar
// included: a row that wide reaches under the bar, and its star and arrow answer clicks off
// where they are drawn.
QSize RowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {1, rowHeight_};
}

QRect RowDelegate::arrowRect(const QRect& rowRect) {
    // QRect::right() is the last pixel inside, hence the + 1. In a row 300 wide and 44 high at the
    // origin, x is 299 - 16 - 20 + 1 = 264 and y is 12, which leaves 16 free pixels after the box.
    return {rowRect.right() - kMargin - kButtonSize + 1,
            rowRect.top() + (rowRect.height() - kButtonSize) / 2, kButtonSize, kButtonSize};
}

QRect RowDelegate::starRect(const QRect& rowRect, bool arrowColumn) {
    const QRect arrow = arrowRect(rowRect);
    // With an arrow column the star moves left by 32, from 264 to 232 in a row 300 wide. This
    // holds for rows without an arrow too, so the stars stay in one line.
    return arrowColumn ? arrow.translated(-(kButtonSize + kGap), 0) : arrow;
}

RowDelegate::Area RowDelegate::areaAt(const QRect& rowRect, const QModelIndex& index,
                                      QPoint position, bool arrowColumn) {
    if (kindOf(index) != ListRow::Kind::Item) return Area::None;
    // The column is tested first because without it the star takes the arrow's rectangle, and the
    // arrow must not claim the click.
    if (arrowColumn && index.data(RowListModel::ArrowRole).toBool() &&
        arrowRect(rowRect).contains(position)) {
        return Area::Arrow;
    }
    if (index.data(RowListModel::ShowsStarRole).toBool() &&
        starRect(rowRect, arrowColumn).contains(position)) {
        return Area::Star;
    }
    return Area::None;
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const {
    switch (kindOf(index)) {
        case ListRow::Kind::Item:
            paintItem(painter, option, index);
            break;
        case ListRow::Kind::Section:
            paintSection(painter, option, index);
            break;
        case ListRow::Kind::Separator: {
            painter->save();
            painter->setPen(QPen(Theme::named("BorderColor2"), 1));
            const int y = option.rect.center().y();
            painter->drawLine(option.rect.left() + kMargin, y, option.rect.right() - kMargin, y);
            painter->restore();
            break;
        }
    }
}

void RowDelegate::paintItem(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // Works on a copy, since the option is const. initStyleOption() fills in the title, which is
    // cleared again because the text is drawn further down with its own fonts and width.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.text.clear();
    item.features &= ~QStyleOptionViewItem::HasDisplay;
    // The native row first (hover and selection), then our parts over it.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);

    painter->save();
    const QRect rect = option.rect;
    if (gridLines_) {
        painter->setPen(Theme::named("BorderColor2"));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // `x` and `right` bound the room left for text. The flag moves `x` inwards, the arrow and star
    // move `right`, and the title gets what remains.
    int x = rect.left() + kMargin;
    const QString flag = index.data(RowListModel::FlagRole).toString();
    if (!flag.isEmpty()) {
        const QPixmap pixmap = icons_.flagPixmap(flag.toStdString(), kFlagSize, ratio);
        const QSize logical = pixmap.deviceIndependentSize().toSize();
        // Centres the flag in its slot by its logical size, as a pixmap for a dense screen holds
        // more pixels than it covers. A flag 20 wide in the 24 slot starts 2 further in. `x` then
        // passes the whole slot, so titles line up whatever the flag's width.
        painter->drawPixmap(QPoint(x + (kFlagSize.width() - logical.width()) / 2,
                                   rect.top() + (rect.height() - logical.height()) / 2),
                            pixmap);
        x += kFlagSize.width() + kGap;
    }
    int right = rect.right() - kMargin;
    const bool arrow = arrowColumn_ && index.data(RowListModel::ArrowRole).toBool();
    const bool star = index.data(RowListModel::ShowsStarRole).toBool();
    if (arrow) {
        const QRect box = arrowRect(rect);
        painter->drawPixmap(box, icons_.pixmap("ListRowArrow", box.size(), ratio));
        right = box.left() - kGap;
    }
    // Comes after the arrow because the star lies further left and sets the tighter limit. In a
    // row 300 wide with both, `right` goes from 283 to 252 and then to 220; with a flag `x` is 52,
    // so the text gets 168.
    if (star) {
        const QRect box = starRect(rect, arrowColumn_);
        const bool starred = index.data(RowListModel::StarredRole).toBool();
        painter->drawPixmap(
            box, icons_.pixmap(starred ? "LocationsFavoriteFilled" : "LocationsFavoriteUnfilled",
                               box.size(), ratio));
        right = box.left() - kGap;
    }

    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = Theme::named(selected ? "HeadingTextSelected" : "Text");
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(RowListModel::SubtitleRole).toString();
    QFont titleFont = option.font;
    titleFont.setPixelSize(14);
    const QFontMetrics titleMetrics(titleFont);
    // In a very narrow row the buttons can leave `right` below `x`; the width then stays at zero
    // instead of going negative.
    const int width = std::max(0, right - x);
    painter->setFont(titleFont);
    painter->setPen(text);
    if (subtitle.isEmpty()) {
        painter->drawText(QRect(x, rect.top(), width, rect.height()), Qt::AlignVCenter,
                          titleMetrics.elidedText(title, Qt::ElideRight, width));
    } else {
        QFont subtitleFont = option.font;
        subtitleFont.setPixelSize(11);
        const QFontMetrics subtitleMetrics(subtitleFont);
        // The two lines meet at the middle of the row. At height 44 the title sits at the bottom
        // of the upper 22 pixels, and the subtitle starts at 23 and has 21.
        const int half = rect.top() + rect.height() / 2;
        painter->drawText(QRect(x, rect.top(), width, half - rect.top()),
                          Qt::AlignBottom | Qt::AlignLeft,
                          titleMetrics.elidedText(title, Qt::ElideRight, width));
        painter->setFont(subtitleFont);
        painter->setPen(Theme::named("DisabledText"));
        painter->drawText(QRect(x, half + 1, width, rect.bottom() - half),
                          Qt::AlignTop | Qt::AlignLeft,
                          subtitleMetrics.elidedText(subtitle, Qt::ElideRight, width));
    }
    // The row Return would take, once the keyboard has moved into the list: without this
    // outline nothing shows which row that is until an arrow key selects one.
    const auto keyboard = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    if ((option.state & keyboard) == keyboard) {
        painter->setPen(Theme::named("ThemeColor"));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline extends one pixel past the rectangle's width and height, so it is
        // shrunk to stay inside the row.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void RowDelegate::paintSection(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    QFont font = option.font;
    font.setPixelSize(12);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Theme::named("DisabledText"));
    // Raises the text 6 pixels from the bottom edge, which keeps the header close to the rows
    // under it.
    const QRect rect = option.rect.adjusted(kMargin, 0, -kMargin, -6);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignBottom,
                      QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                    Qt::ElideRight, rect.width()));
    painter->restore();
}

bool RowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                              const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto type = event->type();
    // Everything but these three types goes to the base class, which also makes the cast to
    // QMouseEvent below valid.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const Area area = areaAt(option.rect, index, mouse->position().toPoint(), arrowColumn_);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // A double click counts as a press because Qt sends it in place of the second press; two
        // quick clicks on a star thus emit twice. The persistent index follows its row when others
        // are inserted or removed, and turns invalid on a model reset, so a release after a reset
        // matches nothing.
        pressedIndex_ = area == Area::None ? QPersistentModelIndex() : QPersistentModelIndex(index);
        pressedArea_ = area;
        return area != Area::None;
    }
    // A release clicks only where the press was: same row, same button.
    const bool same = area != Area::None && area == pressedArea_ && pressedIndex_ == index;
    // A press on a button that is released elsewhere emits nothing, yet the release is still
    // consumed and marked as a button's, so sliding off a star does not choose the row.
    const bool wasOurs = pressedArea_ != Area::None;
    // The press is forgotten and the result stored before any signal, so a slot that changes the
    // list finds no press pending.
    pressedIndex_ = QPersistentModelIndex();
    pressedArea_ = Area::None;
    lastReleaseOnButton_ = same || wasOurs;
    if (same) {
        if (area == Area::Star) emit starClicked(index);
        if (area == Area::Arrow) emit arrowClicked(index);
    }
    return same || wasOurs || QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace qox::kit

#include "moc_row_delegate.cpp"
