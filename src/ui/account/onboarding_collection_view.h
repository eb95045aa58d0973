#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <vector>

namespace qox::ui::account {

// The carousel's pages side by side behind a page-wide window that slides from page to page.
// It drops wheel and touch input: only its owner moves it. currentIndex() is the page being
// shown or slid to; the slide always ends exactly on it.
class OnboardingCollectionView : public QWidget {
  public:
    static constexpr int kSlideMilliseconds = 400;

    explicit OnboardingCollectionView(QWidget* parent = nullptr);

    // Pages belong to the view from here on.
    void addWidget(QWidget* page);
    int count() const { return static_cast<int>(pages_.size()); }
    QWidget* widget(int index) const;
    int currentIndex() const { return current_; }
    // Slides there over 0.4 s when shown and `animated`; else jumps. Pages outside are ignored.
    void setCurrentIndex(int index, bool animated = true);
    bool isSliding() const { return slide_ != nullptr; }
    // Where the row of pages stands: minus the page width times the page in view.
    int offset() const;
    // Runs after each slide that reached its page (not for jumps or a slide cut short).
    std::function<void()> onSlideFinished;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void placePages();
    void stopSlide();

    QWidget* strip_;
    std::vector<QWidget*> pages_;
    int current_ = 0;
    QPointer<QVariantAnimation> slide_;
};

}  // namespace qox::ui::account
