#pragma once
// The language of Tessaray's windows. The program is written in Japanese, the
// language of the radiological technologists it was made for; its English
// texts come from Qt's translation system (frontend/translations). Qt's own
// dialogs (file dialogs, Yes/No, OK/Cancel) follow the same language through
// Qt's catalogue qtbase_<code>.qm.
//
//   languageOfLocale("en_US.UTF-8")   // English
//   languageOfLocale("C")             // Japanese, as the original program
//   LanguageInstallation installed(Language::English);  // for the program's life

#include <QString>

#include <memory>
#include <optional>
#include <string_view>

class QTranslator;

namespace tessaray {

enum class Language { Japanese, English };

// The language for a locale name as LC_ALL, LC_MESSAGES or LANG hold it
// ("ja_JP.UTF-8", "de_DE@euro"): Japanese for Japanese, and for the C locale
// ("C", "POSIX", "C.UTF-8") or no name at all; English for every other language.
Language languageOfLocale(std::string_view localeName);

// The language a user names with --lang: "ja" or "en"; nothing for any other text.
std::optional<Language> languageNamed(std::string_view code);

// The language of the environment: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty, as the C library picks the language of messages.
Language languageOfEnvironment();

// "ja" or "en".
QString languageCode(Language language);

// The translators of one language, installed in the running application
// while this object lives: Qt's own catalogue, and for English the program's
// English texts (compiled into the program). Japanese installs no program
// translator: the texts in the code are the Japanese ones.
class LanguageInstallation {
public:
    explicit LanguageInstallation(Language language);
    ~LanguageInstallation();
    LanguageInstallation(const LanguageInstallation&) = delete;
    LanguageInstallation& operator=(const LanguageInstallation&) = delete;

    Language language() const { return language_; }
    // Whether Qt's catalogue qtbase_<code>.qm was found and installed.
    bool qtCatalogueLoaded() const { return qtCatalogue_ != nullptr; }
    // Whether the program's English texts were installed (false for Japanese).
    bool programTextsLoaded() const { return programTexts_ != nullptr; }
    // Where Qt's catalogue is looked for.
    QString qtCataloguePath() const;

private:
    Language language_;
    std::unique_ptr<QTranslator> qtCatalogue_;
    std::unique_ptr<QTranslator> programTexts_;
};

}  // namespace tessaray
