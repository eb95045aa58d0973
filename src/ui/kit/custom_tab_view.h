#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <functional>

namespace qox::kit {

// One tab of a row: a stack holding a title label (tag 2) and an optional indicator (tag 1)
// shown only while the tab is selected. Its owner selects it on a click, Space or Enter.
class CustomTabView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isSelected READ isSelected WRITE setIsSelected NOTIFY isSelectedChanged)

  public:
    static constexpr int kTitleTag = 2;
    static constexpr int kIndicatorTag = 1;

    explicit CustomTabView(QWidget* parent = nullptr);

    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool selected);
    void addArrangedSubview(QWidget* view);
    void setOnClicked(std::function<void()> callback) { onClicked_ = std::move(callback); }
    // What a click, Space or Enter does: tells the owner.
    void activate() {
        if (onClicked_) onClicked_();
    }

    void updateSelectionAppearance();
    // The tag-2 label's text; empty without one.
    QString title() const;

  signals:
    void isSelectedChanged(bool selected);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool isSelected_ = false;
    bool reportedMissingTitle_ = false;
    QBoxLayout* stack_;
    std::function<void()> onClicked_;
};

}  // namespace qox::kit
