#pragma once

// The window's own state: what the program adds to the classic members,
// behind TForm1::state_ so that form1.h needs none of these libraries. For the
// window's topic files and the tests' probe only.
#include "app/form1.h"
#include "caption/box_geometry.h"
#include "core/canvas.h"
#include "files/metadata.h"
#include "files/opened_jpeg.h"
#include "render/caption_cache.h"
#include "render/frameless_copy.h"
#include "styles/settings.h"
#include "view/zoom.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QUndoStack;

namespace app {

// Everything a user changes of the caption, as one undo step puts it back.
struct CaptionState {
    caption::Box box;
    // The size a box drag gives the moving box: after a corrected release it
    // is not the box's own.
    std::int32_t width = 0;
    std::int32_t height = 0;
    QString text;
    int face = -1;  // the font list's entry
    platform::ColorRef colour = 0;
    bool outline = false;
    bool shadow = false;
    platform::ColorRef outlineColour = platform::clBlack;
    friend bool operator==(const CaptionState&, const CaptionState&) = default;
};

}  // namespace app

struct TForm1::State {
    // ---- View (form1_view.cpp) ----
    view::ViewState View;
    // Where each handle stands, as a place at one picture pixel per window
    // pixel (the place the box arithmetic gives), as last placed.
    std::array<caption::HandlePlace, caption::kHandleCount> HandlePlaces{};

    // ---- Rendering (form1_render.cpp) ----
    // What lies under the selection frame, as it would be without the frame.
    render::FramelessCopy Frameless;
    // The caption's masks from the last draw: a drag step only paints them at the new place.
    render::CaptionCache Captions;

    // ---- Caption style, off at start (form1_style.cpp) ----
    bool OutlineOn = false;
    bool ShadowOn = false;
    platform::ColorRef OutlineColor = platform::clBlack;

    // ---- Picture files (form1_files.cpp) ----
    // What the open picture carried (empty unless it came from a JPEG), for saving.
    files::PhotoMetadata PictureMetadata;
    // The JPEG file the pictures came from; none for the built-in picture and BMPs.
    std::unique_ptr<files::OpenedJpeg> OpenedJpeg;

    // ---- Styles and remembered settings (form1_styles.cpp) ----
    QString SettingsPath;
    styles::Settings Settings;
    // What was wrong with the file read at start, told once the window shows.
    std::optional<QString> SettingsProblem;
    bool SettingsWriteFailed = false;
    // The batch's output folder, for the next batch of the run.
    QString BatchFolder;
    // The file the picture came from (none for the built-in picture) and what its Exif data says of the shot.
    QString PicturePath;
    files::ShotDetails Shot;

    // ---- Undo (form1_undo.cpp) ----
    QUndoStack* Undo = nullptr;  // owned by the window
    // The caption as the last step, undo or redo left it.
    app::CaptionState Recorded;
    // Nudges merge into one step only within one run: any other step, undo or redo ends it.
    int NudgeRun = 0;

    // ---- Desktop (form1_desktop.cpp) ----
    // Fingerprint of what a save wrote or an open read last (start-up counts as saved).
    std::uint64_t SavedFingerprint = 0;
};
