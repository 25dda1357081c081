// Window names on X11 that read right in every locale.
#pragma once

namespace porumeka {

// From now on every top-level window's WM_NAME holds its title in UTF-8
// (type UTF8_STRING), the same text as _NET_WM_NAME. Qt writes WM_NAME in
// the locale's encoding, which under LANG=C turns the Japanese titles into
// question marks for every client that reads WM_NAME. Does nothing on other
// platforms than X11.
void KeepX11WindowNamesInUtf8();

} // namespace porumeka
