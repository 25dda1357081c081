/*
 * Gives exception kinds their fixed Japanese messages, with the file name, code or library text
 * built in where there is one, and derives the error box's text from a message.
 */
#include "platform/system/Exception.h"

namespace porumeka {

EOutOfMemory::EOutOfMemory() : Exception("メモリが足りません") {}
EInvalidGraphic::EInvalidGraphic() : Exception("ビットマップイメージが不正です") {}
EReadError::EReadError() : Exception("ストリームからの読み込みエラー") {}
EFOpenError::EFOpenError(const std::string& fileName)
    : Exception("ファイル " + fileName + " は開けません") {}
EFCreateError::EFCreateError(const std::string& fileName)
    : Exception("ファイル " + fileName + " を作成できません") {}
EJPEG::EJPEG(int messageCode)
    : Exception("JPEG エラー #" + std::to_string(messageCode)), code_(messageCode) {}
EPNG::EPNG(const std::string& text) : Exception("PNG エラー: " + text) {}
EWebP::EWebP(const std::string& text) : Exception("WebP エラー: " + text) {}
EHEIF::EHEIF(const std::string& text) : Exception("HEIF エラー: " + text) {}

std::string ErrorBoxText(const std::string& message)
{
    if (message.empty())
        return message;
    std::size_t lead = message.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(message[lead]) & 0xC0) == 0x80)
        --lead;
    // A final ん (E3 82 93) leads back to E3, above 2E, so a stop is added; a final "!" (21) gets
    // none. The unsigned casts matter: as a signed char, E3 would be negative and sort below the
    // stop.
    if (static_cast<unsigned char>(message[lead]) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

} // namespace porumeka
