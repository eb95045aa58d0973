#pragma once

#include <QPushButton>

namespace qox::kit {

// A push button whose title, when too long for it, ends in "…" where the button ends, as an
// eliding CachedLabel does; the layout may then make it narrower than its title. text() stays
// whole (it is what the button is named by).
class ElidingButton : public QPushButton {
  public:
    explicit ElidingButton(QWidget* parent = nullptr);

    // The title as the button draws it at its present width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int textRoom() const;
};

}  // namespace qox::kit
