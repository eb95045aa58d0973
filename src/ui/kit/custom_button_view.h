#pragma once

#include <QColor>
#include <QPushButton>

#include <functional>

namespace qox::kit {

// A button of an in-window popup: a rounded, bordered face with its title centred in 14 px
// type. A click runs `clickHandler`, when one is set.
class CustomButtonView : public QPushButton {
  public:
    CustomButtonView(const QString& title, const QColor& titleColor, QWidget* parent = nullptr);

    std::function<void()> clickHandler;

    QString title() const { return text(); }
    QColor titleColor() const { return titleColor_; }
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color);

    void handleClick();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QColor titleColor_;
    QColor borderColor_ = Qt::transparent;
    double borderWidth_ = 1.0;
    double cornerRadius_ = 6.0;
    QColor backgroundColor_ = Qt::transparent;
};

}  // namespace qox::kit
