/*
 * Picks the windows' language from a locale name or a --lang code, and installs Qt translators for
 * it for as long as a LanguageInstallation lives. A locale name is cut to its part before the
 * first "_", "." or "@" and compared without regard to case. The installation owns each translator
 * it managed to install and removes it again in its destructor.
 */
#include "app/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <cctype>
#include <cstdlib>
#include <string>

namespace tessaray {

namespace {

// The compiled English texts, embedded by frontend/translations/CMakeLists.txt.
const QString kProgramTexts = QStringLiteral(":/i18n/tessaray_en.qm");

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    // tolower is given an unsigned char value, because a negative char is outside its allowed
    // range.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::unique_ptr<QTranslator> installed(const QString& file) {
    auto translator = std::make_unique<QTranslator>();
    // If loading or installing fails, the translator is destroyed here, and the null pointer lets
    // the getters report the failure.
    if (!translator->load(file) || !QCoreApplication::installTranslator(translator.get())) return nullptr;
    return translator;
}

}  // namespace

Language languageOfLocale(std::string_view localeName) {
    // language[_territory][.codeset][@modifier]
    const std::string_view language = localeName.substr(0, localeName.find_first_of("_.@"));
    const std::string lower = lowerCase(language);
    // "C.UTF-8" is cut to "c" and gives Japanese. The empty name, used when no variable is set,
    // also gives Japanese.
    if (lower.empty() || lower == "c" || lower == "posix" || lower == "ja" || lower == "japanese") {
        return Language::Japanese;
    }
    return Language::English;
}

std::optional<Language> languageNamed(std::string_view code) {
    if (code == "ja") return Language::Japanese;
    if (code == "en") return Language::English;
    return std::nullopt;
}

Language languageOfEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty is skipped in favour of the next one.
        if (value && *value) return languageOfLocale(value);
    }
    return languageOfLocale("");
}

QString languageCode(Language language) {
    return language == Language::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
}

LanguageInstallation::LanguageInstallation(Language language) : language_(language) {
    // language_ is set by the member initialiser before this call, which is what qtCataloguePath
    // reads.
    qtCatalogue_ = installed(qtCataloguePath());
    if (language_ == Language::English) programTexts_ = installed(kProgramTexts);
}

LanguageInstallation::~LanguageInstallation() {
    if (programTexts_) QCoreApplication::removeTranslator(programTexts_.get());
    if (qtCatalogue_) QCoreApplication::removeTranslator(qtCatalogue_.get());
}

QString LanguageInstallation::qtCataloguePath() const {
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        .filePath(QStringLiteral("qtbase_%1.qm").arg(languageCode(language_)));
}

}  // namespace tessaray
