#include "files/save_file.h"

#include "platform/exception.h"

#include <QSaveFile>

namespace files {

namespace {
platform::Exception fileError(const char* pattern, const QString& path)
{
    return platform::Exception(platform::formatMessage(pattern, path.toStdString()));
}
}  // namespace

void writeFileReplacing(const QString& path, std::span<const std::uint8_t> bytes)
{
    QSaveFile file(path);
    // Writing straight into the target would destroy it if the write failed.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw fileError("Cannot create file %s", path);
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    if (file.write(data, qint64(bytes.size())) != qint64(bytes.size()) || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw platform::Exception(platform::formatMessage("Cannot write file %s", path.toStdString()) + ": " +
                                  reason.toStdString());
    }
}

}  // namespace files
