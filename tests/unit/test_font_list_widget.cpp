// The font list in the real window, with fonts chosen by the test.
//
// fontconfig and Qt's font database read the font configuration once per
// process, so each scenario runs in a child process of this program started
// with FONTCONFIG_FILE pointing at a configuration of the test's own. The
// parent test writes the configuration and checks the child's verdict; the
// child registers its one test only when it is started as a child.
#include "tests/support/form_probe.h"
#include "fonts/drop_down_fitter.h"
#include "platform/application.h"
#include "core/bitmap_qimage.h"
#include "core/canvas.h"
#include "platform/image_control.h"
#include "platform/image_list.h"
#include "resources/builtin.h"
#include "tests/support/test_fonts.h"
#include "tests/support/test_support.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <ostream>


namespace {

using testing_support::PrintTo;

using testing_support::FamilyRename;
using testing_support::KnownFont;

const QString kMoqiao = QStringLiteral("墨橋波卡體一空陰");
const QString kBiaokai = QStringLiteral("標楷體");
const char* const kScenarioVariable = "PC_FONT_SCENARIO";
const char* const kSnapshotVariable = "PC_FONT_SNAPSHOTS";

// An entry as the list should show it: its name, its type and the family that
// Qt knows the face by (a translated name is another name of the same face).
struct Entry {
    QString name;
    int type;
    QString family;
};

Entry truetype(const QString& name, const QString& family = QString())
{
    return {name, 4, family.isEmpty() ? name : family};
}

const Entry kFixed{"Fixed", 1, "Fixed"};
const Entry kNimbusRoman{"Nimbus Roman", 0, "Nimbus Roman"};

struct Scenario {
    const char* name;
    const char* lang;  // LANG of the child
    QList<FamilyRename> renames;
    QList<Entry> entries;  // in the expected sorted order
    int selected;
};

const QList<Scenario>& scenarios()
{
    static const QList<Scenario> all{
        {"BothFacesPreferredFirst",
         "C",
         {{"WenQuanYi Micro Hei", kMoqiao}, {"AR PL UKai TW", kBiaokai}},
         {truetype("AR PL UKai CN"), truetype("AR PL UKai HK"), truetype("AR PL UKai TW MBE"),
          truetype("DejaVu Sans"), truetype("DejaVu Serif"), kFixed, kNimbusRoman,
          truetype("WenQuanYi Micro Hei Mono"), truetype(kMoqiao), truetype(kBiaokai)},
         8},
        // Pinyin order puts the second face first: the first still wins.
        {"BothFacesSecondSortsFirst",
         "zh_CN.UTF-8",
         {{"WenQuanYi Micro Hei", kMoqiao}, {"AR PL UKai TW", kBiaokai}},
         {truetype(kBiaokai), truetype(kMoqiao), truetype("文泉驿等宽微米黑", "WenQuanYi Micro Hei Mono"),
          truetype("AR PL UKai CN"), truetype("AR PL UKai HK"), truetype("AR PL UKai TW MBE"),
          truetype("DejaVu Sans"), truetype("DejaVu Serif"), kFixed, kNimbusRoman},
         1},
        {"OnlySecondFace",
         "C",
         {{"AR PL UKai TW", kBiaokai}},
         {truetype("AR PL UKai CN"), truetype("AR PL UKai HK"), truetype("AR PL UKai TW MBE"),
          truetype("DejaVu Sans"), truetype("DejaVu Serif"), kFixed, kNimbusRoman,
          truetype("WenQuanYi Micro Hei"), truetype("WenQuanYi Micro Hei Mono"), truetype(kBiaokai)},
         9},
        // Neither face; a Chinese font shows its Chinese name.
        {"NeitherFaceInTaiwan",
         "zh_TW.UTF-8",
         {},
         {truetype("文泉驛等寬微米黑", "WenQuanYi Micro Hei Mono"), truetype("文泉驛微米黑", "WenQuanYi Micro Hei"),
          truetype("AR PL UKai CN"), truetype("AR PL UKai HK"), truetype("AR PL UKai TW"),
          truetype("AR PL UKai TW MBE"), truetype("DejaVu Sans"), truetype("DejaVu Serif"), kFixed, kNimbusRoman},
         -1},
    };
    return all;
}

const Scenario* findScenario(const QString& name)
{
    for (const Scenario& scenario : scenarios())
        if (name == QLatin1String(scenario.name))
            return &scenario;
    return nullptr;
}

const QList<KnownFont> kTestFonts{testing_support::kDejaVuSans, testing_support::kDejaVuSerif,
                                  testing_support::kWenQuanYi,  testing_support::kUKai,
                                  testing_support::kFixedBitmap, testing_support::kNimbusRomanType1};

// ---- Parent: one child process per scenario ----

class FontListStartup : public ::testing::TestWithParam<Scenario> {};

TEST_P(FontListStartup, ListsSelectsAndDrawsTheFaces)
{
    const Scenario& scenario = GetParam();
    const QString missing = testing_support::missingFonts(kTestFonts);
    ASSERT_TRUE(missing.isEmpty()) << "test fonts missing: " << missing.toStdString();

    testing_support::TempDir dir;
    const QString config = testing_support::writeFontConfig(dir.path(), kTestFonts, scenario.renames);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LC_COLLATE", "LC_CTYPE", "LANGUAGE"})
        environment.remove(variable);
    environment.insert("LANG", scenario.lang);
    environment.insert("FONTCONFIG_FILE", config);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert(kScenarioVariable, scenario.name);

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(), {"--gtest_filter=FontListChild.*"});
    ASSERT_TRUE(child.waitForFinished(90'000)) << "the scenario did not finish";
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FontListStartup, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// ---- Child: the window started with the scenario's fonts ----

void saveSnapshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable(kSnapshotVariable);
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(qEnvironmentVariable(kScenarioVariable) + "-" + name + ".png"));
}

QImage grabbed(QWidget* widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The face as the list draws it: the face's own default height.
QFont entryFont(const QString& family)
{
    platform::LogFont font;
    font.faceName = family;
    return platform::fontFor(font);
}

// What an entry must look like: its background, the icon of its type at
// (2, 0), its name at (20, 2) in its own face.
QImage expectedEntry(const Entry& entry, QSize size, const QColor& background, const QColor& text,
                     const platform::ImageList& icons, const QFont& font)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    if (entry.type == 4)
        icons.Draw(painter, 2, 0, 1);
    else if (entry.type == 1)
        icons.Draw(painter, 2, 0, 0);
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(QPoint(20, 2 + QFontMetrics(font).ascent()), entry.name);
    return image;
}

// Pixels of `area` that differ between the two pictures.
int differingPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++count;
    return count;
}

// Bounding box of the pixels of one colour.
QRect areaOfColour(const QImage& image, QRgb colour)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                area |= QRect(x, y, 1, 1);
    return area;
}

// Icons that cannot be mistaken for the background or for each other: the
// left half of the raster mark is red, the right half of the TrueType mark
// green, the rest transparent.
constexpr QRgb kRasterMark = qRgb(255, 0, 0);
constexpr QRgb kTrueTypeMark = qRgb(0, 160, 0);
constexpr QPoint kRasterMarkPixel(2 + 4, 8);
constexpr QPoint kTrueTypeMarkPixel(2 + 12, 8);

void useTestIcons(testing_support::FormProbe& form)
{
    const auto halfMark = [](QRgb colour, bool left) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(left ? QRect(0, 0, 8, 16) : QRect(8, 0, 8, 16), QColor(colour));
        return image;
    };
    form.ImageList1 = std::make_unique<platform::ImageList>(16, 16);
    form.ImageList1->add(halfMark(kRasterMark, true));
    form.ImageList1->add(halfMark(kTrueTypeMark, false));
}

// The icon of the entry's type, or none.
void checkIcon(const QImage& entryImage, int type, QRgb background)
{
    EXPECT_EQ(entryImage.pixel(kRasterMarkPixel), type == 1 ? kRasterMark : background) << "type " << type;
    EXPECT_EQ(entryImage.pixel(kTrueTypeMarkPixel), type == 4 ? kTrueTypeMark : background) << "type " << type;
}

class FontListChild : public ::testing::Test {
public:
    explicit FontListChild(const Scenario& scenario) : scenario_(scenario) {}

    void TestBody() override
    {
        testing_support::FormProbe form;
        Form1 = &form;
        useTestIcons(form);
        form.FormCreate();
        QComboBox* combo = form.ComboBox1;
        int activated = 0;
        QObject::connect(combo, &QComboBox::activated, combo, [&activated] { ++activated; });
        form.show();

        checkEntries(form);
        EXPECT_EQ(combo->currentIndex(), scenario_.selected);
        EXPECT_EQ(activated, 0) << "choosing the face at start must not run ComboBox1Click";
        checkFirstCaption(form);
        checkField(form);
        checkDropDownWidth(form);
        checkOpenList(form);
        saveSnapshot(grabbed(&form), "window");

        // After FormClose the list may still be painted: no types, no icons, no crash.
        combo->hidePopup();
        form.FormClose();
        EXPECT_EQ(form.FontTypes, nullptr);
        saveSnapshot(grabbed(combo), "field-after-close");
        Form1 = nullptr;
    }

private:
    void checkEntries(const testing_support::FormProbe& form)
    {
        QStringList names;
        QStringList types;
        for (const Entry& entry : scenario_.entries) {
            names.append(entry.name);
            types.append(QString::number(entry.type));
        }
        QStringList listed;
        for (int i = 0; i < form.ComboBox1->count(); ++i)
            listed.append(form.ComboBox1->itemText(i));
        EXPECT_EQ(listed, names);
        ASSERT_NE(form.FontTypes, nullptr);
        EXPECT_EQ(*form.FontTypes, types);
    }

    // Qt must know each face by the name the list shows, translated names
    // included; otherwise the pixel checks would compare substitutes.
    void checkFacesResolve()
    {
        const auto sample = [](const QString& family) {
            QImage image(300, 24, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(entryFont(family));
            painter.drawText(2, 18, "Abc 布拉格風景");
            return image;
        };
        for (const Entry& entry : scenario_.entries) {
            EXPECT_EQ(QFontInfo(entryFont(entry.name)).family(), entry.name);
            if (entry.family != entry.name) {
                EXPECT_EQ(sample(entry.name), sample(entry.family)) << entry.name.toStdString() << " is another face";
            }
        }
    }

    void checkFirstCaption(testing_support::FormProbe& form)
    {
        checkFacesResolve();
        const QString face = scenario_.selected >= 0 ? scenario_.entries[scenario_.selected].name : QString();
        const auto captionIn = [&](const QString& faceName, const QString& text) {
            platform::Bitmap picture = resources::defaultPicture();
            platform::Canvas canvas(&picture);
            platform::LogFont font;
            font.height = 28;
            font.faceName = faceName;
            canvas.setFont(font);
            canvas.setTextColor(platform::clWhite);
            canvas.TextOut(100, 80, text);
            return platform::imageFromBitmap(picture).convertToFormat(QImage::Format_RGB32);
        };
        const QString text = form.Edit1->text();
        const QImage shown = platform::imageFromBitmap(form.Image1->picture()).convertToFormat(QImage::Format_RGB32);
        saveSnapshot(shown.copy(90, 70, 200, 50), "caption");
        const QRect insideFrame(101, 81, 123, 26);
        EXPECT_EQ(differingPixels(shown, captionIn(face, text), insideFrame), 0);
        // The caption is there, and another face would have looked different.
        EXPECT_GT(differingPixels(shown, captionIn(face, QString()), insideFrame), 0);
        if (!face.isEmpty()) {
            const QString otherFace = face == kBiaokai ? QStringLiteral("WenQuanYi Micro Hei") : QStringLiteral("AR PL UKai CN");
            EXPECT_GT(differingPixels(shown, captionIn(otherFace, text), insideFrame), 0);
        }
    }

    void checkField(testing_support::FormProbe& form)
    {
        QComboBox* combo = form.ComboBox1;
        const QImage field = grabbed(combo);
        saveSnapshot(field, "field");
        const QRgb highlight = combo->palette().highlight().color().rgb();
        const QRect entryArea = areaOfColour(field, highlight);
        if (scenario_.selected < 0) {
            EXPECT_TRUE(entryArea.isNull()) << "the field shows no entry when none is selected";
            return;
        }
        ASSERT_FALSE(entryArea.isNull());
        const Entry& entry = scenario_.entries[scenario_.selected];
        const QImage expected = expectedEntry(entry, entryArea.size(), combo->palette().highlight().color(),
                                              combo->palette().highlightedText().color(), *form.ImageList1,
                                              entryFont(entry.family));
        EXPECT_EQ(differingPixels(field.copy(entryArea), expected, expected.rect()), 0);
        checkIcon(field.copy(entryArea), entry.type, highlight);
    }

    void checkDropDownWidth(testing_support::FormProbe& form)
    {
        QComboBox* combo = form.ComboBox1;
        const QDeadlineTimer deadline(60'000);
        while (fonts::DropDownWidthFitter::isPending(combo) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(fonts::DropDownWidthFitter::isPending(combo));

        int widest = 230;
        for (const Entry& entry : scenario_.entries) {
            QFont font(entry.family);
            font.setPixelSize(19);  // 14 points at 96 dpi
            widest = std::max(widest, QFontMetrics(font).horizontalAdvance(entry.name));
        }
        const int expected = widest + (scenario_.entries.size() > 8 ? 10 : 6);
        EXPECT_EQ(fonts::droppedWidth(combo), expected);
        combo->showPopup();
        EXPECT_EQ(combo->view()->window()->width(), expected);
        combo->hidePopup();
    }

    void checkOpenList(testing_support::FormProbe& form)
    {
        QComboBox* combo = form.ComboBox1;
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        const QPalette& palette = combo->palette();
        for (int row = 0; row < scenario_.entries.size(); ++row) {
            const Entry& entry = scenario_.entries[row];
            const QModelIndex index = combo->model()->index(row, 0);
            view->scrollTo(index);
            const QRect rect = view->visualRect(index);
            EXPECT_EQ(rect.height(), 20);
            const QImage drawn = grabbed(view->viewport()).copy(rect);
            saveSnapshot(drawn, QStringLiteral("entry%1").arg(row));
            const bool selected = row == combo->currentIndex();
            const QColor background = selected ? palette.highlight().color() : palette.base().color();
            checkIcon(drawn, entry.type, background.rgb());
            const QImage expected = expectedEntry(
                entry, rect.size(), background,
                selected ? palette.highlightedText().color() : palette.text().color(), *form.ImageList1,
                entryFont(entry.family));
            // One pixel in from the edges, where a focus frame may be drawn.
            EXPECT_EQ(differingPixels(drawn, expected, expected.rect().adjusted(1, 1, -1, -1)), 0)
                << "entry " << row << " " << entry.name.toStdString();
        }
        saveSnapshot(grabbed(view->window()), "open-list");
        EXPECT_EQ(view->viewport()->height(), 8 * 20) << "eight entries show at a time";
        combo->hidePopup();
    }

    Scenario scenario_;
};

void registerChildScenario()
{
    const QString name = qEnvironmentVariable(kScenarioVariable);
    if (name.isEmpty())
        return;
    const Scenario* scenario = findScenario(name);
    if (!scenario) {
        std::fprintf(stderr, "unknown font scenario %s\n", qPrintable(name));
        return;
    }
    ::testing::RegisterTest("FontListChild", scenario->name, nullptr, nullptr, __FILE__, __LINE__,
                            [scenario]() -> ::testing::Test* { return new FontListChild(*scenario); });
}

}  // namespace

// A main of its own: in a child, the scenario's test is registered before the
// tests run.
int main(int argc, char** argv)
{
    return testing_support::runTestProgram(argc, argv, registerChildScenario);
}
