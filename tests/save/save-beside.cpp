// save-beside: the save operation's file half, without a window, for the
// tests that run it as other users, under strace and on small file systems.
// Saves a snapshot of its own beside SOURCE exactly as the program saves the
// framed picture: the output path made from the source path (with the blank
// the argument intake appends), never over the source, a new file no more
// readable than the source, through the program's JPEG encoder and file
// layer.
//
//   save-beside SOURCE [WIDTHxHEIGHT]
//
// The snapshot (480x480 unless told) is the same picture every time, so its
// bytes are the same for every run of one size. Prints the output path and
// exits 0 once saved; prints the message the program's error box would show
// and exits 1 when saving fails.
#include "picture/Saving.h"
#include "platform/formats/Jpeg.h"
#include "platform/pictures/Bitmap.h"
#include "platform/system/Exception.h"

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    int width = 480, height = 480;
    char x = 0, rest = 0;
    if (argc < 2 || argc > 3 ||
        (argc == 3 && (std::sscanf(argv[2], "%d%c%d%c", &width, &x, &height, &rest) != 3 || x != 'x' ||
                       width < 1 || height < 1 || width > 10000 || height > 10000))) {
        std::fprintf(stderr, "usage: %s SOURCE [WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
    // Noise, so that the file is about as large as a photo's of that size.
    porumeka::TBitmap snapshot(width, height, porumeka::TPixelFormat::pf24bit);
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = snapshot.ScanLine(y);
        for (int i = 0; i < width * 3; ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            row[i] = std::uint8_t((noise >> 24) / 2 + std::uint32_t(i / 3 + y) % 128);
        }
    }
    porumeka::TJPEGImage jpeg;
    jpeg.Assign(snapshot);
    jpeg.SetCompressionQuality(80);
    try {
        std::printf("%s\n", porumeka::SaveBesideSource(jpeg, std::string(argv[1]) + " ").c_str());
    } catch (const porumeka::Exception& e) {
        std::fprintf(stderr, "%s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
