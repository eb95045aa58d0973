/*
 * Turns language codes into display names through Qt's locale data, and lists the codes found as
 * folders in the application's resources. Both name functions go through localeOf(), so they
 * reject the same codes.
 */
#include "ui/settings/language_names.h"

#include <QLocale>

#include <algorithm>
#include <filesystem>

namespace qox::settings {

namespace {

std::optional<QLocale> localeOf(const std::string& code) {
    const QLocale locale(QString::fromStdString(code));
    // An unknown code gives the C locale, not a language.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return std::nullopt;
    return locale;
}

}  // namespace

std::optional<std::string> englishLanguageName(const std::string& code) {
    const auto locale = localeOf(code);
    if (!locale) return std::nullopt;
    return QLocale::languageToString(locale->language()).toStdString();
}

// Names the language alone: "pt_BR" and "pt_PT" give the same text, as territory and script are
// dropped.
std::optional<std::string> ownLanguageName(const std::string& code) {
    const auto locale = localeOf(code);
    if (!locale) return std::nullopt;
    // The bare language's own name, not the one of its default territory ("American English").
    const QLocale bare(locale->language(), QLocale::AnyScript, QLocale::AnyTerritory);
    QString name = locale->language() == QLocale::English ? QStringLiteral("English")
                                                          : bare.nativeLanguageName();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
}

std::vector<std::string> bundleLocalizations(const std::string& resourcePath) {
    std::vector<std::string> codes;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(resourcePath, error)) {
        const auto name = entry.path().filename().string();
        constexpr std::string_view kSuffix = ".lproj";
        // The size check skips a folder called just ".lproj", which would give an empty code;
        // "pl.lproj" keeps 8 - 6 = 2 characters, "pl".
        if (entry.is_directory(error) && name.size() > kSuffix.size() && name.ends_with(kSuffix))
            codes.push_back(name.substr(0, name.size() - kSuffix.size()));
    }
    // Directory order is unspecified, so sorting keeps the list the same between runs.
    std::sort(codes.begin(), codes.end());
    return codes;
}

}  // namespace qox::settings
