// The platform's exception kind. Every failure the program reports to the
// user travels as one of these; the application shows its message in the
// standard error box. Messages are UTF-8.
#pragma once

#include <stdexcept>
#include <string>

namespace porumeka {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The kinds below only name where a failure comes from; the application
// treats them all alike.

// Memory exhausted, or a picture refused because it would exceed the limits.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory();
};

// A picture file whose content is not a picture of its kind.
class EInvalidGraphic : public Exception {
public:
    EInvalidGraphic();
};

// A stream that ends before a structure the reader needs.
class EReadError : public Exception {
public:
    EReadError();
};

// A file that cannot be opened for reading.
class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& fileName);
};

// A file that cannot be created for writing.
class EFCreateError : public Exception {
public:
    explicit EFCreateError(const std::string& fileName);
};

// A fatal error of libjpeg, with the library's message code.
class EJPEG : public Exception {
public:
    explicit EJPEG(int messageCode);
    int Code() const noexcept { return code_; }

private:
    int code_;
};

// A fatal error of libpng, with the library's text: "PNG エラー: <text>".
class EPNG : public Exception {
public:
    explicit EPNG(const std::string& text);
};

// A WebP file libwebp can't decode, with the reason as libwebp names it:
// "WebP エラー: <text>".
class EWebP : public Exception {
public:
    explicit EWebP(const std::string& text);
};

// A HEIF file (HEIC, AVIF) libheif can't read or decode, with libheif's
// text: "HEIF エラー: <text>".
class EHEIF : public Exception {
public:
    explicit EHEIF(const std::string& text);
};

// A timer the system refuses to give.
class EOutOfResources : public Exception {
public:
    explicit EOutOfResources(std::string message) : Exception(std::move(message)) {}
};

// The text the standard error box shows for a message: a full stop is added
// when the message is not empty and the first byte of its last character
// sorts after '.'. UTF-8 continuation bytes are skipped to find that byte.
std::string ErrorBoxText(const std::string& message);

} // namespace porumeka
