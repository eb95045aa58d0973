/*
 * Shows the update offer, its release notes and the progress of a download. build creates the
 * widgets and sends button clicks to the model; bindModel, which needs those widgets, carries the
 * model's values back, so no click handler touches the controls itself. The offer comes in as
 * dynamic properties, which event copies into the model. Showing the widget sizes the first window
 * and loads the notes into a web view made on first use.
 */
#include "ui/settings/update_view_controller.h"

#include "ui/kit/outside_text.h"

#include "ui/kit/bind.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_registry.h"
#include "ui/settings/page_load_watcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace qox::settings {

namespace {

QLabel* label(const QString& text, const char* name, int pixelSize, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    // Long translations wrap instead of widening the window; the remaining-time label turns this
    // off again to stay on one line.
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumWidth(140);
    return button;
}

}  // namespace

UpdateViewController::UpdateViewController(std::shared_ptr<UpdateModel> model, SettingsTexts texts,
                                           PageViewFactory pageView, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      texts_(std::move(texts)),
      pageViewFactory_(std::move(pageView)) {
    setObjectName(QString::fromLatin1(kScene));
    build();
    bindModel();
    // The running app is never torn down: its quit is the moment a download must end.
    auto quitting = model_;
    // With this widget as the context object, the connection and the model it captures are
    // released when the widget is destroyed.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            [quitting] { quitting->applicationWillTerminate(); });
}

void UpdateViewController::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 24);
    layout->setSpacing(12);

    auto* title = label(texts_("update.window.title"), "updateTitle", 22, true, this);
    title->setStyleSheet("color: " + kit::Theme::named("HeadingText").name() + ";");
    layout->addWidget(title);
    version_ = label({}, "updateVersion", 13, false, this);
    layout->addWidget(version_);

    notesHost_ = new QWidget(this);
    notesHost_->setObjectName(QStringLiteral("releaseNotes"));
    notesHost_->setAutoFillBackground(true);
    QPalette notesPalette = notesHost_->palette();
    notesPalette.setColor(QPalette::Window, kit::Theme::named("BaseBackground"));
    notesHost_->setPalette(notesPalette);
    auto* notesLayout = new QVBoxLayout(notesHost_);
    notesLayout->setContentsMargins(0, 0, 0, 0);
    // Shown until loadReleaseNotes has a web view, and for good when there is no factory to make
    // one.
    notesPlaceholder_ = label(texts_("update.release.notes.unavailable"), "releaseNotesPlaceholder",
                              13, false, notesHost_);
    notesPlaceholder_->setAlignment(Qt::AlignCenter);
    notesLayout->addWidget(notesPlaceholder_);
    layout->addWidget(notesHost_, 1);

    auto* progressRow = new QHBoxLayout();
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("downloadProgress"));
    // A thousand steps give the bar tenths of a percent. bindModel scales to the same number, so
    // both must change together.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progressRow->addWidget(progress_, 1);
    timeRemaining_ = label({}, "timeRemaining", 12, false, this);
    timeRemaining_->setWordWrap(false);
    progressRow->addWidget(timeRemaining_);
    layout->addLayout(progressRow);
    verifying_ = label(texts_("update.verifying"), "verifyingPackage", 12, false, this);
    layout->addWidget(verifying_);

    auto* buttons = new QHBoxLayout();
    remind_ = button(texts_("update.remind.me.later"), "remindMeLaterButton", this);
    quit_ = button(texts_("update.quit"), "quitButton", this);
    cancel_ = button(texts_("cancel"), "cancelButton", this);
    install_ = button(texts_("update.install.now"), "installNowButton", this);
    install_->setDefault(true);
    buttons->addWidget(remind_);
    buttons->addWidget(quit_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(install_);
    layout->addLayout(buttons);

    auto model = model_;
    connect(install_, &QPushButton::clicked, this, [model] { model->installUpdate(); });
    connect(cancel_, &QPushButton::clicked, this, [model] { model->cancelDownload(); });
    connect(remind_, &QPushButton::clicked, this, [model] { model->remindMeLater(); });
    connect(quit_, &QPushButton::clicked, this, [model] { model->quitClicked(); });

    notesTimeout_ = new QTimer(this);
    notesTimeout_->setSingleShot(true);
    notesTimeout_->setInterval(kReleaseNotesTimeoutMs);
    // stop is called by name through the meta-object system, so no web engine type is needed here.
    connect(notesTimeout_, &QTimer::timeout, this, [this] {
        if (webView_) QMetaObject::invokeMethod(webView_, "stop");
    });
}

void UpdateViewController::bindModel() {
    UpdateModel* m = model_.get();
    // Which controls show follows three values: each change recomputes them all. Applied
    // directly, not through a property binding, so a hidden tab still gets the right set.
    for (auto* flag : {&m->downloading, &m->verifying, &m->forceUpdate}) {
        stateSubscriptions_.push_back(flag->observe([this](const bool&) {
            // Runs at once on the widget's own thread and is queued from any other, since widgets
            // may only be touched on theirs.
            QMetaObject::invokeMethod(
                this, [this] { refreshControls(); }, Qt::AutoConnection);
        }));
    }
    // Sets the controls from the current values, without waiting for a flag to change.
    refreshControls();
    // The fraction is clamped because QProgressBar ignores a value outside its range. For example,
    // 0.25 sets 250, and 1.2 sets 1000 instead of leaving the bar where it was.
    kit::bind<double>(m->downloadProgress, progress_, "value", [](const double& fraction) {
        return QVariant(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
    });
    kit::bind(m->timeRemaining, timeRemaining_, "text");
    // The version comes from outside, so it is cut to kVersionLength first and isolated
    // afterwards; the isolation then applies to the shortened text.
    kit::bind<std::string>(m->availableVersion, version_, "text", [this](const std::string& v) {
        return QVariant(texts_("update.window.version %@")
                            .replace(QStringLiteral("%@"),
                                     QString::fromStdString(
                                         kit::isolated(kit::bounded(v, kit::kVersionLength)))));
    });
}

// An idle offer shows Install with either "Remind me later" or, when forced, Quit, so a forced
// update cannot be put off here. During a download these give way to Cancel, the bar and the
// remaining time. During the check only the bar and its label show, since there is no transfer
// left to cancel.
void UpdateViewController::refreshControls() {
    const UpdateModel& m = *model_;
    const bool downloading = m.downloading.get();
    const bool verifying = m.verifying.get();
    const bool offered = !downloading && !verifying;
    const bool forced = m.forceUpdate.get();
    install_->setVisible(offered);
    remind_->setVisible(offered && !forced);
    quit_->setVisible(offered && forced);
    cancel_->setVisible(downloading);
    progress_->setVisible(downloading || verifying);
    timeRemaining_->setVisible(downloading);
    verifying_->setVisible(verifying);
}

bool UpdateViewController::event(QEvent* event) {
    // Qt sends this event after setProperty has stored the value, so property already returns the
    // new one. A removed property reads as an invalid QVariant and becomes false or an empty
    // string.
    if (event->type() == QEvent::DynamicPropertyChange) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        const QVariant value = property(name.constData());
        if (name == "forceUpdate") {
            model_->forceUpdate.set(value.toBool());
        } else if (name == "availableVersion") {
            model_->availableVersion.set(value.toString().toStdString());
        } else if (name == "releaseNote") {
            const std::string note = value.toString().toStdString();
            // Compared before the set below overwrites the old note. The same note again does not
            // reload the page, and a change made while hidden is picked up by showEvent.
            const bool changed = note != model_->releaseNote.get();
            model_->releaseNote.set(note);
            // A newer offer while on screen brings its own notes, not the last one's.
            if (changed && isVisible()) loadReleaseNotes();
        } else if (name == "downloadUrl") {
            model_->downloadUrl = value.toString().toStdString();
        }
    }
    // The event still goes to the base class, as the properties are only read here and not
    // consumed.
    return QWidget::event(event);
}

void UpdateViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->viewWillAppear();
    if (QWidget* first = kit::WindowRegistry::shared().firstWindow()) {
        first->resize(kWidth, kHeight);
    }
    // Loaded on every show, which covers notes that changed while the widget was hidden.
    loadReleaseNotes();
}

void UpdateViewController::loadReleaseNotes() {
    // Text that is not an acceptable web address loads a blank page, so a newer offer without
    // notes does not leave the earlier page up.
    const auto address = UpdateModel::releaseNotesAddress(model_->releaseNote.get());
    loadedNotes_ = address ? QString::fromStdString(*address) : QStringLiteral("about:blank");
    // The view is made once and reused. When the factory returns null, the placeholder stays and
    // the next load tries again.
    if (!webView_ && pageViewFactory_) {
        webView_ = pageViewFactory_(notesHost_);
        if (webView_) {
            webView_->setObjectName(QStringLiteral("releaseNotesWebView"));
            notesHost_->layout()->addWidget(webView_);
            notesPlaceholder_->hide();
            PageLoadWatcher::watch(webView_, [this](bool ok) { releaseNotesLoaded(ok); });
        }
    }
    if (!webView_) return;
    // Set as a property by name, so any widget with a url property can serve as the page view.
    webView_->setProperty("url", QUrl(loadedNotes_));
    // Only a real address is timed. Starting a running timer restarts it, so a newer page gets its
    // full time.
    if (address) notesTimeout_->start();
}

void UpdateViewController::releaseNotesLoaded(bool ok) {
    // The load has ended, so a late timeout must not call stop on the view.
    notesTimeout_->stop();
    // A page that could not be reached shows a line of ours, not the web engine's error page.
    webView_->setVisible(ok);
    if (!ok) notesPlaceholder_->setText(texts_("update.release.notes.unreachable"));
    // The view and the placeholder take turns, so a later load that succeeds hides the message
    // again.
    notesPlaceholder_->setVisible(!ok);
}

}  // namespace qox::settings
