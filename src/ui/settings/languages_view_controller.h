#pragma once

#include "ui/settings/languages_page_model.h"
#include "ui/settings/settings_texts.h"

#include <QLabel>
#include <QWidget>

#include <memory>

namespace qox::settings {

// The languages panel of the settings container: English or Polish as radio rows, a back
// button that slides the panel away. The radios follow every language change.
class LanguagesViewController : public QWidget {
  public:
    LanguagesViewController(std::shared_ptr<LanguagesPageModel> model, SettingsTexts texts,
                            QWidget* parent = nullptr);
    ~LanguagesViewController() override;

    void onEnglish();
    void onPolish();
    void onBack();
    // Whether each radio shows as chosen.
    LanguagesPageModel::Radios radios() const { return radios_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* makeChoice(const QString& name, const QString& title, QLabel*& radio);
    void showRadios(LanguagesPageModel::Radios radios);

    std::shared_ptr<LanguagesPageModel> model_;
    QLabel* radioEnglish_ = nullptr;
    QLabel* radioPolsih_ = nullptr;
    LanguagesPageModel::Radios radios_;
};

}  // namespace qox::settings
