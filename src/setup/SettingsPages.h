#pragma once

#include <array>
#include <QString>

// The pages of the project settings window; the engine pages' raw values are
// the engine names of the engine's paths and of the project's workspaces.
enum class SettingsPage { source, destinations, analysis, documentation };

namespace SettingsPages {
inline constexpr std::array<SettingsPage, 4> allCases{SettingsPage::source, SettingsPage::destinations,
                                                      SettingsPage::analysis, SettingsPage::documentation};
QString rawValue(SettingsPage page);
QString title(SettingsPage page);
bool isEngine(SettingsPage page);
} // namespace SettingsPages
