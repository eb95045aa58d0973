#pragma once

#include "platform/main_queue.h"

#include <QObject>
#include <QPointer>

namespace qox::platform {

// Main-queue backend over the Qt event loop: posted work runs on the thread of `context`
// (the application object), in posting order.
class QtMainQueue : public MainQueue::Backend {
  public:
    explicit QtMainQueue(QObject* context);

    void post(MainQueue::Task task) override;
    bool isCurrentThread() const override;

  private:
    QPointer<QObject> context_;
};

}  // namespace qox::platform
