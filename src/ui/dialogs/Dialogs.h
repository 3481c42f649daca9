#pragma once
// The ways to put a message, a question or a short input in front of the
// operator. Each shows its dialog modally over the owner and destroys it.
#include <QFont>

#include <string>

class QWidget;

namespace kelvo {

// Information box: a check-mark button "  ОK".
void ShowInfo(QWidget* owner, const std::string& text, const std::string& caption = "Внимание");
// Error box: a cross button "  Закрыть".
void ShowError(QWidget* owner, const std::string& text, const std::string& caption = "Ошибка");
// Yes/no question; true only for "Да".
bool Confirm(QWidget* owner, const std::string& question, const std::string& caption);
// Text input; true and the edited text when confirmed, false and the text
// unchanged otherwise. passwordChar 0 shows the text.
bool InputText(QWidget* owner, const std::string& caption, const std::string& prompt, std::string& text,
               char passwordChar = 0);

// The dialogs' large fonts, sized in pixels.
QFont DialogFont(int pixels, bool bold = false);
// Dialog frame with only the close box.
void CloseBoxOnly(QWidget* dialog);

} // namespace kelvo
