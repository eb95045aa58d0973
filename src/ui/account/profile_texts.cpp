/*
 * Turns values of the account reply into display text and gives back the original wherever no
 * conversion applies.
 */
#include "ui/account/profile_texts.h"

#include <QDate>

namespace qox::ui::account {

QString formatExpiryDate(const std::string& text, const QLocale& locale) {
    const QString raw = QString::fromStdString(text);
    // A longer form such as "2030-01-31T00:00", with 16 characters, is returned unchanged.
    if (raw.size() != 10) return raw;
    const QDate date = QDate::fromString(raw, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? locale.toString(date, QStringLiteral("dd MMM yyyy")) : raw;
}

QString profileValueText(const std::string& shown, const AccountTexts& texts) {
    // Lower case makes "Active" and "active" share one key.
    const std::string key =
        "profile.value." + QString::fromStdString(shown).toLower().toStdString();
    return texts.has(key) ? texts(key) : QString::fromStdString(shown);
}

}  // namespace qox::ui::account
