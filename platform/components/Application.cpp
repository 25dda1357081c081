// The application object's part that is the same on every edge, built into
// the edge's target beside the edge's own part.
#include "platform/components/Application.h"

#include "platform/components/Dialogs.h"
#include "platform/components/Form.h"
#include "platform/system/Exception.h"

#include <utility>

namespace porumeka {

TApplication* Application = nullptr;

void TApplication::FormConstructed(TForm* form)
{
    form->DoCreate();
    if (!mainForm_)
        mainForm_ = form;
}

void TApplication::Dispatch(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        ShowException(std::current_exception());
    }
}

void TApplication::ShowException(std::exception_ptr error) noexcept
{
    std::string text;
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Exception& e) {
        text = ErrorBoxText(e.Message());
    } catch (...) {
        text.clear();
    }
    try {
        ShowErrorBox(title_, text);
    } catch (...) {
        // Nothing more can be shown.
    }
}

void TApplication::MessageBox(const std::string& text)
{
    ShowPlainMessageBox(title_, text);
}

} // namespace porumeka
