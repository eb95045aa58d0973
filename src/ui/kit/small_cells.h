#pragma once

#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>

namespace qox::kit {

// A view that carries a message (the update check's accessory shows it).
class UpdateView : public QWidget {
  public:
    explicit UpdateView(QWidget* parent = nullptr);
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);

  private:
    std::optional<std::string> message_;
    QLabel* label_;
};

// A dedicated-IP row: an image and a title.
class DedicatedIPCellView : public QWidget {
  public:
    explicit DedicatedIPCellView(QWidget* parent = nullptr);
    QLabel* imgView() const { return imgView_; }
    QLabel* lblTitle() const { return lblTitle_; }

  private:
    QLabel* imgView_;
    QLabel* lblTitle_;
};

// The placeholder row of an empty location list.
class EmptyCellView : public QWidget {
  public:
    explicit EmptyCellView(QWidget* parent = nullptr);
    QLabel* lblTitle() const { return lblTitle_; }

  private:
    QLabel* lblTitle_;
};

}  // namespace qox::kit
