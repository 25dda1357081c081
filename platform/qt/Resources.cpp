/*
 * Loads a resource whole into a string of bytes, from which a bitmap can then be decoded.
 */
#include "platform/qt/Resources.h"

#include "platform/formats/BmpReader.h"
#include "platform/system/Exception.h"

#include <QFile>

namespace porumeka {

std::string ReadResource(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception("リソース " + path + " がありません");
    const QByteArray bytes = file.readAll();
    // The size is passed along, so a zero byte in the data doesn't end the string.
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

TBitmap ReadResourceBitmap(const std::string& path)
{
    // Kept in a local because ReadBmp is handed a pointer into it.
    const std::string bytes = ReadResource(path);
    return ReadBmp(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace porumeka
