#pragma once

#include <QObject>

#include <functional>

namespace qox::settings {

// Hears a web view's loadFinished(bool) without this folder linking the web engine: the view
// comes from the web-views module as a plain widget.
class PageLoadWatcher : public QObject {
    Q_OBJECT

  public:
    using Finished = std::function<void(bool ok)>;
    // Owned by `view`; false (and nothing heard) when the view has no such signal.
    static bool watch(QObject* view, Finished finished);

  private Q_SLOTS:
    void loadFinished(bool ok);

  private:
    PageLoadWatcher(QObject* view, Finished finished);
    Finished finished_;
};

}  // namespace qox::settings
