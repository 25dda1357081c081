// The platform layer's edge this build uses. The application object, the
// timer, the dialogs and the shell are declared once (platform/components/Application.h,
// Timer.h, Dialogs.h, Shell.h) and each edge implements them; the form is
// each edge's own class with the same public interface. The Windows build
// defines PORUMEKA_EDGE_WIN32 through the Win32 edge's target; every other
// build takes the Qt edge.
#pragma once

#include "platform/components/Application.h"
#include "platform/components/Dialogs.h"
#include "platform/components/Shell.h"
#include "platform/components/Timer.h"

#if PORUMEKA_EDGE_WIN32
#include "platform/win32/Form.h"
#else
#include "platform/qt/Form.h"
#endif
