/*
 * Shows the picker model's rows in a dialog and passes the selection and the button clicks back to
 * it. The constructor loads the rows, fills the list from them and connects the signals; after
 * that selectionChanged() keeps the model and the Change button in step. The model's answer
 * becomes the dialog's result code.
 */
#include "ui/settings/languages_controller.h"

#include "ui/settings/language_names.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qox::settings {

LanguagesController::LanguagesController(std::shared_ptr<LanguagePickerModel> model,
                                         const std::vector<std::string>& codes, SettingsTexts texts,
                                         QWidget* parent)
    : QDialog(parent), model_(std::move(model)), list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("languagesController"));
    setProperty("kitSurface", QStringLiteral("sheet"));
    setWindowTitle(texts("settings.language.sheet.title"));
    model_->loadLanguages(codes, englishLanguageName, ownLanguageName);

    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(texts("settings.language.sheet.title"), this);
    QFont font = heading->font();
    font.setPixelSize(16);
    font.setBold(true);
    heading->setFont(font);
    column->addWidget(heading);
    list_->setObjectName(QStringLiteral("languageList"));
    // Items are added in the model's order and must stay so, because selectionChanged() passes row
    // numbers on as model indexes. Sorting the list would store the wrong language.
    for (const auto& language : model_->languages()) {
        auto* item = new QListWidgetItem(QString::fromStdString(language.name), list_);
        item->setData(Qt::UserRole, QString::fromStdString(language.code));
        if (language.selected) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            // The mark changes only the item's text; the model's name stays as it was.
            item->setText(item->text() + QStringLiteral("  ✓"));
        }
    }
    column->addWidget(list_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(texts("settings.language.sheet.cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    change_ = new QPushButton(texts("settings.language.sheet.change"), this);
    change_->setObjectName(QStringLiteral("changeButton"));
    change_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(change_);
    column->addLayout(buttons);

    // Connected once change_ exists, as selectionChanged() uses it and the pointer has no value
    // before.
    connect(list_, &QListWidget::itemSelectionChanged, this,
            &LanguagesController::selectionChanged);
    connect(change_, &QPushButton::clicked, this, [this] {
        // Without a valid selection there is no answer and the sheet stays open.
        if (const auto response = model_->changeClicked()) done(*response);
    });
    // Escape ends the dialog with 0 as well, through QDialog::reject(), so both look the same to
    // the caller.
    connect(cancel, &QPushButton::clicked, this, [this] { done(model_->cancelClicked()); });
    // Nothing is selected yet, so this first call disables Change until another language is
    // picked.
    selectionChanged();
    resize(360, 260);
}

void LanguagesController::selectionChanged() {
    std::vector<int> indexes;
    for (const auto& index : list_->selectionModel()->selectedIndexes())
        indexes.push_back(index.row());
    model_->setSelectionIndexes(indexes);
    change_->setEnabled(model_->enableChangeButton());
}

}  // namespace qox::settings
