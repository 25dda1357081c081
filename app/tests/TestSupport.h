// Helpers for driving the real window in-process.
#pragma once

#include "platform/components/Application.h"

#include <QObject>
#include <QTimer>

#include <string>
#include <vector>

namespace porumeka::test {

struct TSeenBox {
    std::string caption;
    std::string text;
    int icon = 0; // QMessageBox::Icon
    std::vector<std::string> buttons;
    int width = 0;         // the box's, with the screen's at the time
    int screenWidth = 0;
    std::string shownText; // what the box shows its text in
    bool textFits = false; // no line of it runs past what shows it
};

// Answers every modal message box as soon as it shows, with its default
// button, and remembers what it saw.
class TBoxAnswerer {
public:
    TBoxAnswerer();
    ~TBoxAnswerer();
    const std::vector<TSeenBox>& Seen() const { return seen_; }
    void Clear() { seen_.clear(); }

private:
    QTimer timer_;
    std::vector<TSeenBox> seen_;
};

} // namespace porumeka::test
