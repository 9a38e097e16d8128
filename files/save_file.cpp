#include "files/save_file.h"

#include "platform/exception.h"

#include <QSaveFile>

namespace files {

void writeFileReplacing(const QString& path, std::span<const std::uint8_t> bytes)
{
    QSaveFile file(path);
    // Writing straight into the target would destroy it if the write failed.
    file.setDirectWriteFallback(false);
    // Unbuffered: a buffered write that fails only while closing is not
    // noticed by commit(), which would then put a cut file in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw platform::Exception(platform::formatMessage("Cannot create file %s", path.toStdString()));
    // A short write is retried: the retry fails with the reason (disk full...).
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    const auto size = qint64(bytes.size());
    qint64 written = 0;
    while (written < size) {
        const qint64 step = file.write(data + written, size - written);
        if (step <= 0)
            break;
        written += step;
    }
    if (written != size || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw platform::Exception(platform::formatMessage("Cannot write file %s", path.toStdString()) + ": "
                                  + reason.toStdString());
    }
}

}  // namespace files
