#pragma once

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QPushButton>

#include <cstdint>

namespace qox::kit {

// A red circle with a white number; a number wider than the circle gets a pill as wide as it.
class CountBadge : public QWidget {
  public:
    static constexpr int kDiameter = 22;

    explicit CountBadge(QWidget* parent);
    QString text() const { return text_; }
    void setText(const QString& text);
    // Puts the badge's right edge 10 inside the parent's, centred from top to bottom.
    void place();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

// A button-style tab with colours and a leading image for each state and a count badge at
// its trailing edge, shown while `count` is 1 or more. Its `selected` is its own, apart from
// the button's checked state. Default colours are clear, as on the storyboard's blank tab.
class TabButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(std::int64_t count READ count WRITE setCount NOTIFY countChanged)

  public:
    explicit TabButton(QWidget* parent = nullptr);

    bool selected() const { return selected_; }
    void setSelected(bool selected);
    QColor titleColor() const { return titleColor_; }
    void setTitleColor(const QColor& color) { titleColor_ = color; }
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color) { backgroundColor_ = color; }
    QIcon leadingImage() const { return leadingImage_; }
    void setLeadingImage(const QIcon& image);
    QColor selectedTitleColor() const { return selectedTitleColor_; }
    void setSelectedTitleColor(const QColor& color) { selectedTitleColor_ = color; }
    QColor selectedBackgroundColor() const { return selectedBackgroundColor_; }
    void setSelectedBackgroundColor(const QColor& color) { selectedBackgroundColor_ = color; }
    QIcon selectedLeadingImage() const { return selectedLeadingImage_; }
    void setSelectedLeadingImage(const QIcon& image);
    std::int64_t count() const { return count_; }
    void setCount(std::int64_t count);
    // Never set by anything; no red dot ever shows.
    bool redDot() const { return false; }

    void showCountBadge();
    void hideCountBadge();
    // The badge while one is shown, else none.
    CountBadge* countBox() const { return boxCount_; }
    // The colours the last style update applied.
    QColor appliedTitleColor() const { return appliedTitleColor_; }
    QColor appliedBackgroundColor() const { return appliedBackgroundColor_; }

  signals:
    void selectedChanged(bool selected);
    void countChanged(std::int64_t count);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateSelectionStyle();
    void updateCountBadge();

    bool selected_ = false;
    QColor titleColor_ = Qt::transparent;
    QColor backgroundColor_ = Qt::transparent;
    QIcon leadingImage_;
    QColor selectedTitleColor_ = Qt::transparent;
    QColor selectedBackgroundColor_ = Qt::transparent;
    QIcon selectedLeadingImage_;
    std::int64_t count_ = 0;
    QPointer<CountBadge> boxCount_;
    QColor appliedTitleColor_ = Qt::transparent;
    QColor appliedBackgroundColor_ = Qt::transparent;
    bool styled_ = false;
};

}  // namespace qox::kit
