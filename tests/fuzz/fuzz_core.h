// Shared set-up of the fuzz targets: the core brought up once, headless and
// without sound, and a scratch folder for the files the loaders read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Brings the core up once (48K selected, traps on) in a scratch program
// folder that holds the ROM images. Safe to call on every input.
void fuzz_core_start();
// The scratch folder (host path, no trailing slash), private to this process.
const std::string &fuzz_scratch_folder();
// Writes bytes to a file in the scratch folder; returns its host path.
std::string fuzz_write_file(const std::string &name, const uint8_t *data, size_t size);
// Runs the machine, processor included, for a number of frames (the frame
// event comes every frame whatever the program does, so no input can hang
// it).
void fuzz_run_frames(int frames);
// Lets the scheduler run its events without executing instructions (time
// jumps from event to event), at most `events` of them.
void fuzz_run_events(int events);
