/*
 * Keeps one process-wide set of preferences, starting from the defaults, and moves values between
 * it and the key named from the application title. LoadPreferences resets to the defaults before
 * reading, so any value missing from the key keeps its default. The no-argument form also sets the
 * thread budget from the loaded usage. The save functions assign in memory first and then store
 * through the key, returning false when the write fails.
 */
#include "preferences.h"

#include <QDir>

#include "platform/framework/thread_budget.h"
#include "platform/win/registry.h"
#include "profiles/profile.h"

Preferences& ThePreferences() {
    // Built from the defaults on the first call only, so reads before LoadPreferences see the
    // defaults.
    static Preferences prefs = DefaultPreferences();
    return prefs;
}

Preferences DefaultPreferences() {
    Preferences p;
    const std::string home = QDir::homePath().toStdString();
    p.strOutFolder = home;
    p.strSnapFolder = home;
    p.strImageType = "BMP";
    p.strAction = kNoAction;
    p.cpu_usage = framework::kDefaultCpuUsage;
    return p;
}

std::string PreferencesKey() {
    return "Software\\" + profiles::AppTitle();
}

void LoadPreferences(Preferences& prefs, const std::string& key) {
    // Resetting first means a second load leaves no earlier value behind where the key lacks one.
    prefs = DefaultPreferences();
    const auto reg = RegKey::Open(key);
    if (!reg) return;
    const std::pair<const char*, std::string*> strings[] = {
        {kOutFolderValue, &prefs.strOutFolder},
        {kSnapFolderValue, &prefs.strSnapFolder},
        {kImageTypeValue, &prefs.strImageType},
        {kActionValue, &prefs.strAction},
        {kProfileValue, &prefs.strProfile}};
    // Only values the key returns as strings replace the defaults; others are left as they are.
    for (const auto& [name, target] : strings)
        if (auto v = reg->QueryString(name)) *target = *v;
    if (auto v = reg->QueryDword(kCpuUsageValue)) prefs.cpu_usage = static_cast<std::int32_t>(*v);
}

void LoadPreferences() {
    LoadPreferences(ThePreferences(), PreferencesKey());
    // Runs after the load, so the budget follows the stored usage rather than the default.
    framework::SetThreadBudgetFromUsage(ThePreferences().cpu_usage);
}

namespace {

bool StoreString(const std::string& key, const char* name, const std::string& value) {
    // The key is reached with Create on each save, so a save can succeed before any key has been
    // written.
    auto reg = RegKey::Create(key);
    return reg && reg->SetString(name, value);
}

}  // namespace

bool SaveOutFolder(Preferences& prefs, const std::string& key, const std::string& folder) {
    prefs.strOutFolder = folder;
    return StoreString(key, kOutFolderValue, folder);
}

bool SaveProfileChoice(Preferences& prefs, const std::string& key, const std::string& profile) {
    prefs.strProfile = profile;
    return StoreString(key, kProfileValue, profile);
}

bool SaveProfileChoice(const std::string& profile) {
    return SaveProfileChoice(ThePreferences(), PreferencesKey(), profile);
}

bool SaveOutFolder(const std::string& folder) {
    return SaveOutFolder(ThePreferences(), PreferencesKey(), folder);
}
