#include "platform/qt/qt_main_queue.h"

#include <QMetaObject>
#include <QThread>

namespace qox::platform {

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {}

void QtMainQueue::post(MainQueue::Task task) {
    QObject* context = context_.data();
    if (context == nullptr) {
        return;  // the application is gone; nothing is left to run main-thread work
    }
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

bool QtMainQueue::isCurrentThread() const {
    QObject* context = context_.data();
    return context != nullptr && QThread::currentThread() == context->thread();
}

}  // namespace qox::platform
