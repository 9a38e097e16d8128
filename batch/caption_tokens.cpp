/*
 * One walker parses the caption both for checking and for filling, so the two agree on what a
 * token is. The check passes callbacks that do nothing and returns the walker's problem. The fill
 * appends to a string and ignores the problem, so a text that has not passed the check is filled
 * only up to its first fault.
 */
#include "batch/caption_tokens.h"

#include "styles/photo_details.h"

#include <array>
#include <utility>

namespace batch {

namespace {

constexpr std::array<std::pair<const char*, styles::Detail>, 4> kTokens{{
    {"date", styles::Detail::Date},
    {"time", styles::Detail::Time},
    {"camera", styles::Detail::Camera},
    {"name", styles::Detail::FileName},
}};

std::optional<styles::Detail> tokenDetail(QStringView name)
{
    // The match is exact: {Date}, { date } and {} are all unknown.
    for (const auto& [token, detail] : kTokens)
        if (name == QLatin1String(token))
            return detail;
    return std::nullopt;
}

// Walks the text: `literal` for each plain character, `token` for each
// token. The problem, or nothing when the text holds together.
template <class Literal, class Token>
std::optional<QString> walk(const QString& text, Literal literal, Token token)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Doubled braces are tested before tokens, so {{date}} gives the plain text {date}.
        if ((c == u'{' || c == u'}') && i + 1 < text.size() && text[i + 1] == c) {
            literal(c);
            ++i;
        } else if (c == u'{') {
            const qsizetype end = text.indexOf(u'}', i + 1);
            if (end < 0)
                return QString::fromUtf8("文字中的 { 沒有對應的 }（大括號本身請寫成 {{ 與 }}）");
            // For {date} at i = 0, end is 5 and the name is the 4 characters from index 1.
            const QStringView name = QStringView(text).mid(i + 1, end - i - 1);
            const std::optional<styles::Detail> detail = tokenDetail(name);
            if (!detail)
                return QString::fromUtf8("文字中有不明的代號：{%1}（可用 {date}、{time}、{camera}、{name}）")
                    .arg(name.toString());
            token(*detail);
            i = end;
        } else if (c == u'}') {
            return QString::fromUtf8("文字中的 } 沒有對應的 {（大括號本身請寫成 {{ 與 }}）");
        } else {
            literal(c);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> captionTextProblem(const QString& text)
{
    return walk(text, [](QChar) {}, [](styles::Detail) {});
}

QString fillCaptionText(const QString& text, const files::ShotDetails& shot, const QString& path)
{
    QString filled;
    filled.reserve(text.size());
    // Details are appended without being walked again, so braces in a file name stay as they are.
    walk(
        text, [&](QChar c) { filled += c; },
        [&](styles::Detail detail) { filled += styles::detailText(detail, shot, path); });
    return filled;
}

}  // namespace batch
