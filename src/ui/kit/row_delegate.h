#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace qox::kit {

class Icons;

// Paints the rows of a RowListModel, one kind each: an item (flag, title, subtitle, star,
// arrow), a section header or a separator, all the same height so the view can assume
// uniform rows. The star and the arrow are buttons of their own: a press and a release on the
// same one of the same row make a click; anywhere else the row is chosen as usual.
class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kRowHeight = 44;
    static constexpr QSize kFlagSize{24, 18};
    static constexpr int kButtonSize = 20;

    enum class Area { None, Star, Arrow };

    explicit RowDelegate(const Icons& icons, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the star and the arrow of a row in `rowRect` are drawn and answer. A list without
    // an arrow column draws its stars where the arrows would be.
    static QRect starRect(const QRect& rowRect, bool arrowColumn = true);
    static QRect arrowRect(const QRect& rowRect);
    static Area areaAt(const QRect& rowRect, const QModelIndex& index, QPoint position,
                       bool arrowColumn = true);

    // A thin line under each item, as tables draw horizontal grid lines; off by default.
    bool gridLines() const { return gridLines_; }
    // Whether the last mouse release was taken by a star or an arrow.
    bool lastReleaseOnButton() const { return lastReleaseOnButton_; }
    void setGridLines(bool on) { gridLines_ = on; }
    // Every row's height; kRowHeight unless a list asks for another.
    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height) { rowHeight_ = height; }
    // Whether the rows keep a column for arrows; a list whose rows never have one gives its
    // titles that room. On by default.
    bool arrowColumn() const { return arrowColumn_; }
    void setArrowColumn(bool on) { arrowColumn_ = on; }

  signals:
    void starClicked(const QModelIndex& index);
    void arrowClicked(const QModelIndex& index);

  protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

  private:
    void paintItem(QPainter* painter, const QStyleOptionViewItem& option,
                   const QModelIndex& index) const;
    void paintSection(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;

    const Icons& icons_;
    QPersistentModelIndex pressedIndex_;
    Area pressedArea_ = Area::None;
    bool gridLines_ = false;
    int rowHeight_ = kRowHeight;
    bool arrowColumn_ = true;
    bool lastReleaseOnButton_ = false;
};

}  // namespace qox::kit
