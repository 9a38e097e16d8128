#pragma once

#include "styles/caption_style_place.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// What the program remembers for its user across starts, in one small JSON
// file written whole at every change.
namespace styles {

struct Settings {
    std::vector<Style> styles;
    // The style every opened picture gets; empty for none.
    QString applyOnOpen;
    bool fitWindow = false;
    bool removeLocation = false;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// $XDG_CONFIG_HOME/photocaption/settings.json, ~/.config when unset.
QString settingsPath();

QByteArray toJson(const Settings& settings);

// A file that does not hold together, in words for the user.
struct SettingsError {
    QString reason;
};

// The settings a file's bytes hold. Raises SettingsError when they are no
// JSON object or a value has the wrong type or range; unknown keys are left
// alone, so that a later version's file still reads.
Settings fromJson(const QByteArray& json);

// The style of that name, or null.
const Style* findStyle(const Settings& settings, const QString& name);
// Puts the style in, in place of one of the same name, or at the end.
void putStyle(Settings& settings, const Style& style);
// Removes the style of that name; the choice for opened pictures goes with it.
void removeStyle(Settings& settings, const QString& name);

// What reading the file at `path` gave.
struct Loaded {
    Settings settings;
    // Set when the file was there but could not be read or used.
    std::optional<QString> problem;
};
Loaded loadSettings(const QString& path);

// Writes the file whole or not at all (making its folder when needed).
// Raises SettingsError with the reason when it cannot.
void saveSettings(const QString& path, const Settings& settings);

// The damaged file moved aside to `path` + ".bad" (replacing an older one).
// The name it went to, or no value when it could not be moved.
std::optional<QString> setAsideDamaged(const QString& path);

}  // namespace styles
