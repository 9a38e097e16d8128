// The open and save dialogs for pictures: their filters and settings, typed
// names, what they remember between uses, and the preview.
#include "dialogs/name_icon_provider.h"
#include "dialogs/picture_dialog.h"
#include "dialogs/picture_preview.h"
#include "dialogs/remembered_folder.h"
#include "tests/support/modal_answers.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"
#include "tests/support/unwritten_pipe.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QSettings>
#include <QUrl>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <gtest/gtest.h>

using dialogs::PictureDialog;
using testing_support::answerNextModal;
using testing_support::TempDir;
using testing_support::typeName;
using testing_support::writeFileBytes;

namespace {

using testing_support::PrintTo;

TEST(PictureFilters, OpenDialogKeepsSevenEntriesThenTheOpenOnlyFormats)
{
    const QStringList open = dialogs::openPictureFilterTexts();
    // The count is 7 entries at the save dialog's places plus 5 that are offered for opening
    // alone. Stopping here on a wrong count keeps the front() below from reading an empty list.
    ASSERT_EQ(open.size(), 12);
    EXPECT_EQ(open.front(), "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.webp;*.tif;*.tiff;*.heic;*.heif;*.avif)");
    // Entries 2 to 7 as in the save dialog, in their places.
    EXPECT_EQ(open.mid(1, 6), dialogs::pictureFilterTexts().mid(1, 6));
    // mid(7) runs to the end of the list, so this comparison also fixes the order of the last five
    // and that nothing follows them.
    EXPECT_EQ(open.mid(7), (QStringList{
                               "PNG Image File (*.png)",
                               "WebP Image File (*.webp)",
                               "TIFF Image File (*.tif;*.tiff)",
                               "HEIF Image File (*.heic;*.heif)",
                               "AVIF Image File (*.avif)",
                           }));
}

TEST(PictureFilters, SevenEntriesShownWithTheirPatterns)
{
    // The position in this list matters as much as the text: the tests below choose types by combo
    // index, where 3 is Bitmaps and 4 is Icons.
    EXPECT_EQ(dialogs::pictureFilterTexts(), (QStringList{
                                               "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)",
                                               "JPEG Image File (*.jpg)",
                                               "JPEG Image File (*.jpeg)",
                                               "Bitmaps (*.bmp)",
                                               "Icons (*.ico)",
                                               "Enhanced Metafiles (*.emf)",
                                               "Metafiles (*.wmf)",
                                           }));
    // The text is split at the semicolon, and a letter becomes a bracket pair matching both its
    // cases, while the star and the dot stay as they are. "*.bmp" thus becomes "*.[bB][mM][pP]",
    // which also matches c.Bmp where file names are compared with case.
    EXPECT_EQ(dialogs::anyCaseWildcards("*.jpg;*.bmp"), (QStringList{"*.[jJ][pP][gG]", "*.[bB][mM][pP]"}));
    EXPECT_EQ(dialogs::anyCaseWildcards("*.jpg"), QStringList{"*.[jJ][pP][gG]"});
}

TEST(PictureDialog, SettingsOfBothKinds)
{
    for (const auto kind : {PictureDialog::Kind::Open, PictureDialog::Kind::Save}) {
        PictureDialog dialog(kind);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        // AnyFile holds for the open dialog too. ExistingFile would make it refuse a typed name
        // that is not on disk, which the next test relies on being accepted.
        EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
        EXPECT_EQ(dialog.acceptMode(),
                  kind == PictureDialog::Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        const QStringList types = kind == PictureDialog::Kind::Open ? dialogs::openPictureFilterTexts()
                                                                    : dialogs::pictureFilterTexts();
        EXPECT_EQ(dialog.nameFilters(), types);
        EXPECT_EQ(dialog.selectedNameFilter(), types.front());
        // FilterIndex() counts from 1 while the type combo counts from 0, so an untouched dialog
        // on its first type reports 1.
        EXPECT_EQ(dialog.FilterIndex(), 1);
        EXPECT_EQ(dialog.FileName(), QString());
        // With no default suffix, QFileDialog leaves a name typed without an extension as it is.
        EXPECT_EQ(dialog.defaultSuffix(), QString());
        EXPECT_EQ(dialog.directory().absolutePath(), QDir::currentPath());
        // An ASSERT rather than an EXPECT, because the next line passes the pointer on to
        // isAncestorOf().
        ASSERT_NE(dialog.preview(), nullptr);
        EXPECT_TRUE(dialog.isAncestorOf(dialog.preview()));
    }
}

TEST(PictureDialog, ReturnsATypedNameOfAFileThatDoesNotExist)
{
    TempDir dir;
    for (const auto kind : {PictureDialog::Kind::Open, PictureDialog::Kind::Save}) {
        PictureDialog dialog(kind);
        const QString path = dir.file("not there.jpg");
        // The answer has to be arranged before Execute(), which returns only after the dialog is
        // closed; nothing after that call could type into it. typeName(path) builds a function,
        // which is then applied to the modal widget.
        answerNextModal([&](QWidget* modal) { typeName(path)(modal); });
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.FileName(), path);
        // Accepting a name must not create the file, for the save dialog as little as for the open
        // one.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

// One dialog object is executed three times: accepted, cancelled after changes, and cancelled
// again. The second run shows what the first one left behind, the third that the cancelled changes
// left nothing.
TEST(PictureDialog, RemembersNameAndTypeForTheNextUseButNotACancelledOne)
{
    TempDir dir;
    PictureDialog dialog(PictureDialog::Kind::Open);
    const QString path = dir.file("photo.bmp");
    writeFileBytes(path, "BM");
    answerNextModal([&](QWidget* modal) {
        auto* shown = qobject_cast<PictureDialog*>(modal);
        shown->fileTypeCombo()->setCurrentIndex(3);
        // setCurrentIndex() changes the combo without the activated signal, which Qt sends for a
        // choice made by the user. QFileDialog applies the filter on that signal, so the test
        // sends it by hand.
        shown->fileTypeCombo()->activated(3);
        typeName(path)(modal);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), path);
    // Combo index 3 is the fourth entry, Bitmaps, and so FilterIndex() is 4.
    EXPECT_EQ(dialog.FilterIndex(), 4);

    // Filled inside the handler, while the dialog is on screen, because the handler goes on to
    // change the same fields before it cancels.
    QString startName, startFilter, startFolder;
    answerNextModal([&](QWidget* modal) {
        auto* shown = qobject_cast<PictureDialog*>(modal);
        startName = shown->fileNameEdit()->text();
        startFilter = shown->selectedNameFilter();
        startFolder = shown->directory().absolutePath();
        // Change everything, then cancel: none of it is kept.
        shown->fileTypeCombo()->setCurrentIndex(1);
        shown->fileNameEdit()->setText("other.jpg");
        shown->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    // The field starts with the bare name although FileName() gives the full path; the folder part
    // comes back as the dialog's directory instead.
    EXPECT_EQ(startName, "photo.bmp");
    EXPECT_EQ(startFilter, "Bitmaps (*.bmp)");
    EXPECT_EQ(startFolder, dir.path());
    // After a cancelled run FileName() and FilterIndex() still give the last accepted values, so a
    // caller must go by the result of Execute() to tell whether something was chosen.
    EXPECT_EQ(dialog.FileName(), path);
    EXPECT_EQ(dialog.FilterIndex(), 4);

    // The third showing reads the name field again: "other.jpg", typed before the cancel, must not
    // have replaced "photo.bmp" as the starting name.
    answerNextModal([&](QWidget* modal) { startName = qobject_cast<PictureDialog*>(modal)->fileNameEdit()->text(); qobject_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(startName, "photo.bmp");
}

TEST(PictureDialog, ChangingTheTypeKeepsTheTypedName)
{
    PictureDialog dialog(PictureDialog::Kind::Save);
    QStringList names;
    answerNextModal([&](QWidget* modal) {
        auto* shown = qobject_cast<PictureDialog*>(modal);
        shown->fileNameEdit()->setText("shot.bmp");
        // The entries are All, *.jpg, *.ico, *.bmp and All again. In save mode QFileDialog by
        // itself replaces the suffix of the typed name when a type is activated, which would turn
        // "shot.bmp" into "shot.jpg" at the second step.
        for (const int entry : {0, 1, 4, 3, 0}) {
            shown->fileTypeCombo()->setCurrentIndex(entry);
            emit shown->fileTypeCombo()->activated(entry);
            names << shown->fileNameEdit()->text();
        }
        shown->reject();
    });
    dialog.Execute();
    // Five copies, one for each entry activated above. The names are gathered step by step, since
    // a name changed and later changed back would not show at the end.
    EXPECT_EQ(names, QStringList(5, "shot.bmp"));
}

TEST(PictureDialog, ListsTheChosenTypesInAnyLetterCase)
{
    TempDir dir;
    for (const char* name : {"PHOTO.JPG", "b.bmp", "c.Bmp", "d.png", "e.jpeg", "f.ICO"})
        writeFileBytes(dir.file(name), "x");
    PictureDialog dialog(PictureDialog::Kind::Open);
    // The model is a child of Qt's own dialog widget. A native dialog would not have one to look
    // into, so this depends on DontUseNativeDialog.
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    dialog.setDirectory(dir.path());

    // Reads what the model holds for the folder at the moment of the call. The names are sorted so
    // that the model's own order does not matter.
    const auto listed = [&] {
        const QModelIndex folder = model->index(dir.path());
        QStringList names;
        for (int row = 0; row < model->rowCount(folder); ++row)
            names << model->index(row, 0, folder).data().toString();
        names.sort();
        return names;
    };
    // In the order sort() gives: it compares with case, and capitals come before small letters, so
    // PHOTO.JPG stands ahead of b.bmp. The png belongs here because the open dialog's first type
    // includes it.
    const QStringList all{"PHOTO.JPG", "b.bmp", "c.Bmp", "d.png", "e.jpeg", "f.ICO"};
    // QFileSystemModel reads folders on a thread of its own and delivers the rows through the
    // event loop, so the list is polled for up to five seconds rather than checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == all; }, 5000)) << listed().join(",").toStdString();

    dialog.fileTypeCombo()->setCurrentIndex(3);
    emit dialog.fileTypeCombo()->activated(3);
    // Files of other types have to be gone from the rows, not just greyed out: a model that only
    // disabled them would still count six rows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{"b.bmp", "c.Bmp"}; }, 5000))
        << listed().join(",").toStdString();
}

TEST(PictureDialog, AsksBeforeAcceptingAndStaysOpenOnRefusal)
{
    TempDir dir;
    writeFileBytes(dir.file("taken.jpg"), "x");
    PictureDialog dialog(PictureDialog::Kind::Save);
    QStringList asked;
    bool allow = false;
    // The callback answers through its reference argument. FileName() must already give the name
    // being confirmed when it is called, though the dialog is still open and may yet stay so.
    dialog.setOnCanClose([&](bool& canClose) {
        asked << dialog.FileName();
        canClose = allow;
    });
    bool stillOpen = false;
    // A single handler plays the whole visit: a refused file, then a folder, then a file that is
    // let through. Only the last closes the dialog and lets Execute() return.
    answerNextModal([&](QWidget* modal) {
        typeName(dir.file("taken.jpg"))(modal);
        stillOpen = modal->isVisible();
        // A folder is entered, not confirmed: no question.
        typeName(dir.path())(modal);
        // The callback holds this variable by reference, so the change takes effect at the next
        // question.
        allow = true;
        typeName(dir.file("new.jpg"))(modal);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_TRUE(stillOpen);
    // Two questions for three typed names: the folder raised none. The refused name is asked about
    // but does not remain, as FileName() ends up as new.jpg.
    EXPECT_EQ(asked, (QStringList{dir.file("taken.jpg"), dir.file("new.jpg")}));
    EXPECT_EQ(dialog.FileName(), dir.file("new.jpg"));
}

TEST(PictureDialog, SignalsEachShowing)
{
    PictureDialog dialog(PictureDialog::Kind::Open);
    // The spy must be attached before the first Execute(), or that showing would go uncounted.
    QSignalSpy shown(&dialog, &PictureDialog::shown);
    for (int i = 0; i < 2; ++i) {
        answerNextModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        dialog.Execute();
    }
    ASSERT_EQ(shown.count(), 2);
    // The first at(0) picks the first emission, the second its first argument: the signal carries
    // the dialog itself as a QWidget pointer.
    EXPECT_EQ(shown.at(0).at(0).value<QWidget*>(), &dialog);
}

TEST(PictureDialog, TheSaveKeepingBlocksListsOnlyJpegAndLeavesTheRegularTypeAsItWas)
{
    TempDir dir;
    PictureDialog dialog(PictureDialog::Kind::Save);
    // The regular save chooses Bitmaps.
    answerNextModal([&](QWidget*) {
        dialog.fileTypeCombo()->setCurrentIndex(3);
        emit dialog.fileTypeCombo()->activated(3);
        typeName(dir.file("a.bmp"))(&dialog);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FilterIndex(), 4);

    QStringList offered;
    QStringList listed;
    // The offered types and the model's patterns are read while the dialog is open, because the
    // list passed to ExecuteWithTypes() holds for that one run.
    answerNextModal([&](QWidget*) {
        for (int i = 0; i < dialog.fileTypeCombo()->count(); ++i)
            offered << dialog.fileTypeCombo()->itemText(i);
        if (auto* model = dialog.findChild<QFileSystemModel*>())
            listed = model->nameFilters();
        typeName(dir.file("b.jpg"))(&dialog);
    });
    ASSERT_TRUE(dialog.ExecuteWithTypes(dialogs::jpegFilters()));
    EXPECT_EQ(offered, QStringList{"JPEG Image File (*.jpg;*.jpeg)"});
    // The label shows plain patterns, while the model filters by the any-case form of the same
    // two, as anyCaseWildcards() writes them.
    EXPECT_EQ(listed, (QStringList{"*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]"}));
    EXPECT_EQ(dialog.FileName(), dir.file("b.jpg"));

    // Back to the whole list, on the type chosen last from it, the name the last one confirmed.
    QString typeShown;
    QString nameShown;
    answerNextModal([&](QWidget* modal) {
        typeShown = dialog.fileTypeCombo()->currentText();
        nameShown = dialog.fileNameEdit()->text();
        qobject_cast<QDialog*>(modal)->reject();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.nameFilters(), dialogs::pictureFilterTexts());
    EXPECT_EQ(typeShown, "Bitmaps (*.bmp)");
    EXPECT_EQ(nameShown, "b.jpg");
    // The restricted run had one type, whose index would be 1. Still being 4 shows that this run
    // did not overwrite the type remembered for the regular list, although its file name was taken
    // over.
    EXPECT_EQ(dialog.FilterIndex(), 4);
}

// ---- Listing without reading ----

struct NamedTypeCase {
    // Becomes the last part of the test's name, for which GoogleTest accepts only letters, digits
    // and underscores.
    const char* name;
    const char* file;
    const char* contents;  // a JPEG's first bytes, or text
    const char* mimeType;  // what the list says, from the name alone
};

class NameIconProviderTest : public ::testing::TestWithParam<NamedTypeCase> {};

TEST_P(NameIconProviderTest, TypesComeFromTheNameAlone)
{
    TempDir dir;
    const NamedTypeCase& c = GetParam();
    writeFileBytes(dir.file(c.file), c.contents);
    const QMimeType expected = QMimeDatabase().mimeTypeForName(c.mimeType);
    const QFileInfo info(dir.file(c.file));
    // The expected text is taken from the MIME database rather than written out, because the
    // comment can differ with language and database. A type without a comment is shown by its
    // name.
    EXPECT_EQ(dialogs::NameIconProvider::shared()->type(info),
              expected.comment().isEmpty() ? expected.name() : expected.comment());
    EXPECT_FALSE(dialogs::NameIconProvider::shared()->icon(info).isNull());
}

// What the MIME database recognises a JPEG by when it looks inside.
const char* const kJpegStart = "\xFF\xD8\xFF\xE0" "JFIF";

// Name and contents disagree on purpose. The file "photo" begins like a JPEG but must be listed as
// application/octet-stream, and plain text called notes.jpg as image/jpeg; a provider that opened
// the files would get both wrong.
INSTANTIATE_TEST_SUITE_P(
    Files, NameIconProviderTest,
    ::testing::Values(NamedTypeCase{"jpeg_without_extension_is_not_looked_into", "photo", kJpegStart,
                                    "application/octet-stream"},
                      NamedTypeCase{"text_named_jpg_is_a_jpeg", "notes.jpg", "just some text", "image/jpeg"},
                      NamedTypeCase{"bitmap_by_extension", "shot.BMP", "just some text", "image/bmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share this name with the fixture above, since the parameterised tests are
// registered under the prefix "Files/".
TEST(NameIconProviderTest, BothDialogsListWithIt)
{
    TempDir dir;
    writeFileBytes(dir.file("photo"), kJpegStart);
    for (const auto kind : {PictureDialog::Kind::Open, PictureDialog::Kind::Save}) {
        PictureDialog dialog(kind);
        EXPECT_EQ(dialog.iconProvider(), dialogs::NameIconProvider::shared());
        EXPECT_TRUE(dialogs::NameIconProvider::shared()->options().testFlag(
            QAbstractFileIconProvider::DontUseCustomDirectoryIcons));
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // The model is checked apart from the dialog because it is the model that asks the
        // provider for the icons and types of its rows.
        EXPECT_EQ(model->iconProvider(), dialogs::NameIconProvider::shared());
    }
}

// ---- The remembered folder ----

struct StartFolderCase {
    const char* name;
    // Empty when no folder is remembered at all.
    std::optional<QString> remembered;
    // The folder to use instead, or empty when the remembered one needs no replacing.
    std::optional<QString> start;
};

class StartFolderTest : public ::testing::TestWithParam<StartFolderCase> {};

TEST_P(StartFolderTest, SpecialFoldersAreNotListed)
{
    EXPECT_EQ(dialogs::startFolderInsteadOf(GetParam().remembered), GetParam().start);
}

// The match goes by whole path components: "/proc/self/fd/" lies below "/proc" and is replaced by
// the home folder, while "/devices" merely begins with the letters of "/dev" and is left alone.
INSTANTIATE_TEST_SUITE_P(
    Folders, StartFolderTest,
    ::testing::Values(StartFolderCase{"none_remembered", std::nullopt, std::nullopt},
                      StartFolderCase{"proc", "/proc", QDir::homePath()},
                      StartFolderCase{"below_proc", "/proc/self/fd/", QDir::homePath()},
                      StartFolderCase{"sys", "/sys/class", QDir::homePath()},
                      StartFolderCase{"dev", "/dev", QDir::homePath()},
                      StartFolderCase{"an_ordinary_folder", "/tmp", std::nullopt},
                      StartFolderCase{"a_missing_folder_is_left_to_qt", "/no/such/folder", std::nullopt},
                      StartFolderCase{"only_the_whole_name_counts", "/devices", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartFolderTest, ALookThatDoesNotAnswerIsNotWaitedFor)
{
    TempDir dir;
    EXPECT_TRUE(dialogs::answersWithin(dir.path(), std::chrono::seconds(5)));
    // A look that hangs, as a stat of an unreachable network folder does.
    auto release = std::make_shared<std::promise<void>>();
    // Both objects are shared and captured by value, because the look outlives the call that
    // started it and may still be running when this test returns. References to locals would
    // dangle then.
    auto hanging = std::make_shared<std::atomic<bool>>(true);
    const bool answered = dialogs::finishesWithin(
        [release, hanging] {
            release->get_future().wait();
            *hanging = false;
        },
        std::chrono::milliseconds(50));
    EXPECT_FALSE(answered);
    // Must be checked before the promise is set below: still true means the look was blocked when
    // finishesWithin() came back after its 50 ms.
    EXPECT_TRUE(*hanging) << "the caller waited for the look to end";
    // Lets the blocked look run to its end; without this it would wait on the future for good.
    release->set_value();
}

TEST(StartFolderTest, TheFirstDialogStartsAtHomeInsteadOfARememberedProc)
{
    // The place where Qt's own file dialog keeps the last visited folder. It is written before the
    // dialog is created, since the start folder is checked without showing the dialog.
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.setValue(QStringLiteral("FileDialog/lastVisited"), QUrl::fromLocalFile(QStringLiteral("/proc")));
    settings.sync();
    std::unique_ptr<PictureDialog> dialog(dialogs::createPictureDialog(PictureDialog::Kind::Open, nullptr));
    EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath());
}

// ---- Preview ----

struct PreviewCase {
    const char* name;
    const char* file;
    const char* qtFormat;  // written by Qt; "garbage" for other bytes, null for no file
    QSize size;
    // An empty text stands for a file of which nothing is shown.
    const char* sizeText;
    // Size after fitting. A null picture has the size 0 x 0, which is why these cases spell out
    // {0, 0}: a default QSize is -1 x -1 and would not compare equal.
    QSize shown;
};

class PreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewTest, ShowsThePictureFittedAndItsSize)
{
    TempDir dir;
    const PreviewCase& c = GetParam();
    const QString path = dir.file(c.file);
    // The null check comes first, as a std::string must not be built from a null pointer. A null
    // format falls through both branches and leaves the file missing.
    if (c.qtFormat && std::string(c.qtFormat) == "garbage") {
        writeFileBytes(path, "not a picture at all");
    } else if (c.qtFormat) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The format is given explicitly, so the contents can differ from the extension, as with
        // the JPEG saved as fake.bmp.
        ASSERT_TRUE(image.save(path, c.qtFormat));
    }
    dialogs::PicturePreview preview;
    preview.showFile(path);
    // Expected to be true in every case, including those with nothing to read, such as the missing
    // file.
    EXPECT_TRUE(preview.waitForReading(10000));
    EXPECT_EQ(preview.sizeText(), c.sizeText);
    EXPECT_EQ(preview.shownPicture().size(), c.shown);
}

// The program's own readers decode the whole picture: in the background,
// the dialog answering meanwhile, and a picture read for a file no longer
// selected never shows.
TEST(PreviewTest, PicturesOfTheOwnReadersComeInTheBackgroundAndOnlyTheLastShows)
{
    TempDir dir;
    // The two sizes differ so that the size text tells which picture arrived.
    for (const auto& [name, size] : {std::pair{"first.png", QSize(300, 200)}, std::pair{"second.png", QSize(40, 20)}}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(dir.file(QString::fromLatin1(name)), "PNG"));
    }
    dialogs::PicturePreview preview;
    preview.showFile(dir.file("first.png"));
    // No events have been handled since showFile(), so a text here would mean the picture was
    // decoded within the call, holding up the dialog.
    EXPECT_EQ(preview.sizeText(), "") << "read before the dialog could answer again";
    preview.showFile(dir.file("second.png"));
    ASSERT_TRUE(preview.waitForReading(10000));
    QTest::qWait(50);  // a late answer for the first file would land here
    EXPECT_EQ(preview.sizeText(), "40 x 20");

    preview.showFile(dir.file("first.png"));
    // Clearing while the read is under way must discard its result; the wait that follows runs the
    // event loop so that a late one would be delivered.
    preview.clear();
    QTest::qWait(200);
    EXPECT_EQ(preview.sizeText(), "") << "cleared, yet the picture read came in";
}

// The sizes follow from fitting into 200 x 200 with the proportions kept: 640 x 480 is scaled by
// 200/640 to 200 x 150, and 100 x 400 by 200/400 to 50 x 200. A 50 x 30 picture is not enlarged. A
// JPEG named .png is shown by its contents, but one named .bmp is not.
INSTANTIATE_TEST_SUITE_P(
    Files, PreviewTest,
    ::testing::Values(
        PreviewCase{"large_jpeg_fitted", "wide.jpg", "JPEG", {640, 480}, "640 x 480", {200, 150}},
        PreviewCase{"tall_bitmap_fitted", "TALL.BMP", "BMP", {100, 400}, "100 x 400", {50, 200}},
        PreviewCase{"small_bitmap_as_is", "small.bmp", "BMP", {50, 30}, "50 x 30", {50, 30}},
        PreviewCase{"unsupported_type_shows_nothing", "pic.ppm", "PPM", {50, 30}, "", {0, 0}},
        PreviewCase{"png_by_own_reader", "pic.png", "PNG", {50, 30}, "50 x 30", {50, 30}},
        PreviewCase{"big_png_fitted", "wide.PNG", "PNG", {400, 100}, "400 x 100", {200, 50}},
        PreviewCase{"jpeg_named_png_by_content", "photo.png", "JPEG", {50, 30}, "50 x 30", {50, 30}},
        PreviewCase{"cut_png_shows_nothing", "pic.png", "garbage", {}, "", {0, 0}},
        PreviewCase{"jpeg_named_bmp_shows_nothing", "fake.bmp", "JPEG", {50, 30}, "", {0, 0}},
        PreviewCase{"garbage_shows_nothing", "broken.jpg", "garbage", {}, "", {0, 0}},
        PreviewCase{"missing_file_shows_nothing", "gone.jpg", nullptr, {}, "", {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreviewTest, ANamedPipeShowsNothingWithoutWaiting)
{
    TempDir dir;
    for (const char* name : {"x.jpg", "x.bmp"}) {
        const QString path = dir.file(QString::fromLatin1(name));
        // Opening a named pipe for reading blocks until something opens it for writing, so a
        // preview that went by the extension alone would hang here. Declared before the preview,
        // the pipe is also destroyed after it.
        testing_support::UnwrittenPipe pipe(path);
        dialogs::PicturePreview preview;
        preview.showFile(path);
        EXPECT_EQ(preview.sizeText(), "") << name;
        EXPECT_TRUE(preview.shownPicture().isNull()) << name;
        EXPECT_FALSE(pipe.wasReleased()) << name << ": the preview waited on the pipe";
    }
}

TEST(PictureDialog, PreviewFollowsTheCurrentFile)
{
    TempDir dir;
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.file("p.bmp"), "BMP"));
    PictureDialog dialog(PictureDialog::Kind::Open);
    // The signal QFileDialog sends when the highlighted entry changes is emitted by hand, so the
    // dialog need not be shown. The size is checked at once, without waitForReading(): a bitmap is
    // read within the call, unlike the PNGs above.
    emit dialog.currentChanged(dir.file("p.bmp"));
    EXPECT_EQ(dialog.preview()->sizeText(), "64 x 48");
    // Moving on to a folder has to empty the preview, or the last picture would seem to belong to
    // it.
    emit dialog.currentChanged(dir.path());
    EXPECT_EQ(dialog.preview()->sizeText(), "");
}

}  // namespace
