/*
 * Sets the C locale and, where possible, the C++ global locale, and restores both on destruction.
 * When no candidate works, Active() is false and the caller has to do without.
 */
#pragma once
// Switches the process to a locale whose decimal separator is a comma, for as long as the guard lives.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale>
#include <string>

namespace nuvel::test {

class CommaLocale {
public:
    CommaLocale()
    {
        // A null name only queries. The result is copied because later setlocale calls may
        // overwrite it.
        mSaved = std::setlocale(LC_ALL, nullptr) ? std::setlocale(LC_ALL, nullptr) : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de-DE", "German_Germany.1252", "fr_FR.UTF-8",
                                 "fr_FR.utf8", "fr-FR"}) {
            if (std::setlocale(LC_ALL, name) == nullptr)
                continue;
            char text[16];
            // The name proves nothing, so a locale counts only if 0.5 prints as "0,5".
            std::snprintf(text, sizeof(text), "%.1f", 0.5);
            if (std::strchr(text, ',') != nullptr) {
                mActive = true;
                // std::locale throws on a name it does not know; the C locale then stays switched
                // and the C++ one untouched.
                try {
                    mSavedGlobal = std::locale::global(std::locale(name));
                    mGlobalSet = true;
                } catch (...) {
                }
                return;
            }
        }
        std::setlocale(LC_ALL, mSaved.c_str());
    }
    ~CommaLocale()
    {
        if (mGlobalSet)
            std::locale::global(mSavedGlobal);
        // Comes last because std::locale::global can change the C locale too.
        std::setlocale(LC_ALL, mSaved.c_str());
    }
    bool Active() const { return mActive; }

private:
    std::string mSaved;
    std::locale mSavedGlobal;
    bool mActive = false;
    bool mGlobalSet = false;
};

} // namespace nuvel::test
