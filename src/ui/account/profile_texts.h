#pragma once

#include "ui/account/account_texts.h"

#include <QLocale>
#include <QString>

#include <string>

namespace qox::ui::account {

// "yyyy-MM-dd" as "dd MMM yyyy" in the locale (the application's language by default);
// anything else as it came.
QString formatExpiryDate(const std::string& text, const QLocale& locale = QLocale());

// A word of the account reply ("active", "monthly", "paid") in the interface language when the
// texts know it ("profile.value.active"); otherwise the shown text as it is.
QString profileValueText(const std::string& shown, const AccountTexts& texts);

}  // namespace qox::ui::account
