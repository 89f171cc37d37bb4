// The window's monitor panel: F9 stops the machine and opens the monitor
// (monitor/) over the lower part of the TV picture, typed into with the PC
// keyboard. The commands are the monitor's own (monitor_command); the panel
// keeps what they answered, the line being typed and the lines typed before.
//
// While the panel is open no key reaches the Spectrum or the handheld's
// controls. A command that runs the machine (continue, step, next, finish,
// tstates) runs it here, in real time, frame by frame through the
// program's own frame sequence (the picture, the sound, the pacing), with
// "running" shown in the panel; F9 stops it there. Closed again (Escape or
// F9), the machine runs on; while breakpoints are set it runs through the
// monitor, and a hit opens the panel where it stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct platform_key_event;

constexpr int vk_monitor = 0x78;  // VK_F9: opens and closes the panel

// Opens the panel, the machine stopped where it is ("stopped at PC"); and
// closes it. Only the TV view shows it: elsewhere opening says so on the
// status line and leaves the machine running.
void monitor_panel_open();
// Closed at once, its lines and the commands typed forgotten (a fresh start).
void monitor_panel_reset();
void monitor_panel_close();
bool monitor_panel_shown();
// True while a command the panel gave runs the machine.
bool monitor_panel_running();

// The model the panel draws from: the answers and the commands typed, one
// line each as the monitor gave them (the drawing wraps a long one), the
// line being typed and the cursor's place in it (0 to its length).
const std::vector<std::string> &monitor_panel_lines();
const std::string &monitor_panel_input();
int monitor_panel_cursor();

// The PC keyboard, from the platform's key and text hooks (through the
// shell's own, pc_keyboard.cpp): true when the panel took the event, which
// then goes no further. F9 opens the panel; while it is open every key
// going down is the panel's.
bool monitor_panel_key(const platform_key_event *event);
bool monitor_panel_text(const char *utf8);

// Once per main-loop pass while the panel is shown: runs the command Enter
// gave (the machine's frames while it runs) and applies a close.
void monitor_panel_pass();
// The emulated frame while the panel is closed: frame_run, or, while
// anything is armed, the frame through the monitor, a hit opening the panel.
void monitor_panel_frame();

// Moved on whenever what the panel shows changes.
extern uint32_t monitor_panel_version;
// Draws the panel over the TV picture (0xRRGGBB, tv_width x tv_height): the
// picture dimmed behind it, the last lines that fit, and the input line
// with its cursor, in the Spectrum ROM's own characters.
void monitor_panel_draw(uint32_t *pixels);
