#pragma once

#include "files/metadata.h"

#include <QString>
#include <optional>

// A caption's tokens, filled for each photo: {date}, {time}, {camera},
// {name}; {{ and }} stand for the braces themselves.
namespace batch {

// Why the text cannot be filled (an unknown token, a lone brace), or nothing.
std::optional<QString> captionTextProblem(const QString& text);

// The text with each token replaced by the photo's detail, as the 插入 items
// give it; a detail the photo does not have leaves nothing in its place.
QString fillCaptionText(const QString& text, const files::ShotDetails& shot, const QString& path);

}  // namespace batch
