#pragma once

#include "core/canvas.h"
#include "styles/caption_style_place.h"

#include <QString>
#include <QStringList>
#include <optional>

// The batch's command line: what to write on every photo, how, and where.
namespace batch {

struct Options {
    QString caption;  // with its tokens
    // A saved style by name, or the look given by the options below.
    std::optional<QString> styleName;
    QString face;
    platform::ColorRef colour = platform::clWhite;
    double heightPercent = 5;
    styles::Anchor place = styles::Anchor::BottomRight;
    double marginPercent = 3;
    bool outline = false;
    platform::ColorRef outlineColour = platform::clBlack;
    bool shadow = false;

    QString outputDir;
    bool keepQuality = false;
    bool overwrite = false;
    bool quiet = false;
    int jobs = 0;  // 0: one a core
    QStringList files;
};

struct Parsed {
    enum class Kind { Run, Help, Error };
    Kind kind = Kind::Error;
    Options options;
    QString error;  // for Error, in words for the user
};

// The arguments after the program's name. `--batch` may stand anywhere;
// `--help` anywhere asks for the usage; `--` ends the options.
Parsed parseArguments(const QStringList& arguments);

// What `--help` prints and a usage error ends with.
QString usageText();

// The style the options give when no saved style is named: the box's height
// and its margin from the chosen place as fractions of the picture.
styles::Style styleFromOptions(const Options& options);

}  // namespace batch
