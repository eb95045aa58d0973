/*
 * Builds the page as a column: back button, title, two flat buttons drawn as radio rows, and a
 * note. A click passes through onEnglish() or onPolish() to the model's requestLanguage() and
 * leaves the radio pictures alone. They are drawn from the model's current language when the page
 * is built, when it is shown and when the language-changed notification arrives, so a choice that
 * is refused or declined needs no undoing here.
 */
#include "ui/settings/languages_view_controller.h"

#include "platform/log.h"
#include "ui/kit/gui_hop.h"
#include "ui/kit/icons.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::settings {

namespace {

constexpr QSize kRadioSize{18, 18};

}  // namespace

LanguagesViewController::LanguagesViewController(std::shared_ptr<LanguagesPageModel> model,
                                                 SettingsTexts texts, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("languagesPage"));
    setAutoFillBackground(true);
    platform::Log::line("LanguagesVC: viewDidLoad");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    auto* top = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("‹ ") + texts("settings.languages.back"), this);
    back->setObjectName(QStringLiteral("onBack"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] { onBack(); });
    top->addWidget(back);
    top->addStretch(1);
    column->addLayout(top);
    auto* title = new QLabel(texts("settings.languages.title"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    title->setFont(font);
    column->addWidget(title);
    // makeChoice() also fills in the radio label passed to it. Both rows must be built before the
    // first showRadios(), which uses both labels without a null check.
    column->addWidget(
        makeChoice(QStringLiteral("english"), QStringLiteral("English"), radioEnglish_));
    column->addWidget(makeChoice(QStringLiteral("polish"), QStringLiteral("Polski"), radioPolsih_));
    auto* note = new QLabel(texts("settings.languages.note"), this);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);

    showRadios(model_->setInitialRadioButtons());
    platform::Log::line("LanguagesVC: Registering for languageDidChange notification.");
    kit::GuiHop::observe(
        this, platform::NotificationCenter::defaultCenter(),
        core::LanguageManager::kLanguageDidChangeNotification,
        [this](const platform::Notification&) {
            // The notification's content is not read; the model is asked for the language, as it
            // is in showEvent().
            platform::Log::line("LanguagesVC: Real-time language update triggered.");
            showRadios(LanguagesPageModel::updateRadioButtons(model_->currentLanguage()));
        });
    platform::Log::line("LanguagesVC: viewDidLoad finished.");
}

LanguagesViewController::~LanguagesViewController() {
    platform::Log::line("LanguagesVC: deinit - Removing languageDidChange observer.");
    platform::Log::line("LanguagesVC: deinit finished.");
}

// The whole row is one button with the picture and the text laid out inside it, so a click on
// either counts as a click on the row. The picture's label goes back to the caller through
// `radio`.
QWidget* LanguagesViewController::makeChoice(const QString& name, const QString& title,
                                             QLabel*& radio) {
    auto* button = new QPushButton(this);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, so assistive tools get the name from here.
    button->setAccessibleName(title);
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(8, 6, 8, 6);
    radio = new QLabel(button);
    radio->setObjectName(QStringLiteral("radio_") + name);
    radio->setFixedSize(kRadioSize);
    auto* label = new QLabel(title, button);
    label->setObjectName(name + QStringLiteral("Label"));
    line->addWidget(radio);
    line->addWidget(label, 1);
    // A push button takes its size hint from its own text and icon, not from a layout inside it.
    // The 18 pixel picture with its margins of 6 above and below needs 30, which this minimum
    // covers.
    button->setMinimumHeight(40);
    // The object name also picks the handler: "polish" goes to onPolish(), any other name to
    // onEnglish().
    const bool polish = name == QStringLiteral("polish");
    connect(button, &QPushButton::clicked, this, [this, polish] {
        if (polish) {
            onPolish();
        } else {
            onEnglish();
        }
    });
    return button;
}

void LanguagesViewController::showRadios(LanguagesPageModel::Radios radios) {
    // Kept so that radios() answers with what was last drawn. With both false, as for an unknown
    // language code, neither row looks chosen.
    radios_ = radios;
    auto image = [this](bool chosen) {
        return kit::Icons::shared().pixmap(
            chosen ? "Radiobutton-white-selected" : "Radiobutton-white", kRadioSize,
            devicePixelRatioF());
    };
    radioEnglish_->setPixmap(image(radios.english));
    radioPolsih_->setPixmap(image(radios.polish));
}

void LanguagesViewController::onEnglish() {
    model_->requestLanguage(LanguagesPageModel::kEnglish, this);
}

void LanguagesViewController::onPolish() {
    model_->requestLanguage(LanguagesPageModel::kPolish, this);
}

void LanguagesViewController::onBack() {
    model_->onBack();
}

void LanguagesViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    platform::Log::line("LanguagesVC: viewWillAppear");
    showRadios(LanguagesPageModel::updateRadioButtons(model_->currentLanguage()));
    platform::Log::line("LanguagesVC: viewWillAppear UI refreshed.");
}

}  // namespace qox::settings
