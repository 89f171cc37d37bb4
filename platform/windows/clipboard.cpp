// The desktop's clipboard, as text: Windows' Unicode text, in UTF-8.
#include <windows.h>

#include <string>

#include "platform/platform.h"

// Fetches the clipboard's text by measuring its UTF-8 length first and converting second; no text,
// a clipboard that will not open and a failed conversion all give an empty string.
std::string platform_clipboard_text() {
    std::string result;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return result;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *text = static_cast<const wchar_t *>(GlobalLock(data))) {
            const int size =
                WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
            if (size > 1) {
                // The size includes the closing zero: "abc" measures 4, and is cut back to 3
                // below.
                result.resize(static_cast<size_t>(size));
                WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
                result.resize(static_cast<size_t>(size - 1));
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return result;
}
