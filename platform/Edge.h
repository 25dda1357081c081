// The platform layer's edge this build uses: the application object, forms,
// the timer, the dialogs and the shell, each edge with the same interface.
// The Windows build defines PORUMEKA_EDGE_WIN32 through the Win32 edge's
// target; every other build takes the Qt edge.
#pragma once

#if PORUMEKA_EDGE_WIN32
#include "platform/win32/Application.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Form.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Timer.h"
#else
#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "platform/qt/Form.h"
#include "platform/qt/Shell.h"
#include "platform/qt/Timer.h"
#endif
