#pragma once

#include <QString>

namespace platform {

// A plain box with the text, one "OK" button and no icon, captioned with the
// application's title. Returns when it is closed.
void ShowMessage(const QString& text);

enum class MsgDlgType { Warning, Error, Information, Confirmation };

// Buttons of a message dialog, combined with |.
enum MsgDlgButton : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

// Answers of a message dialog.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

// A modal question captioned by its type ("Confirm" for a confirmation) with
// the type's icon. The first button is the default; Escape and the close box
// give Cancel if offered, else No, else OK. There is no help system, so
// helpContext only keeps the call sites complete.
int MessageDlg(const QString& text, MsgDlgType type, unsigned buttons, int helpContext = 0);

}  // namespace platform
