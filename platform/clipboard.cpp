// The desktop's clipboard, as text, through SDL (an empty text without a
// window or where the clipboard holds none).
#include <SDL.h>

#include <string>

#include "platform/platform.h"

std::string platform_clipboard_text() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return {};
    char *text = SDL_GetClipboardText();
    if (text == nullptr) return {};
    std::string result(text);
    SDL_free(text);
    return result;
}
