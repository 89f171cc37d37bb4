// The headless wave device: headers play in the order written, one after
// another at the byte rate, and are done (and captured) once played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/headless.h"
#include "platform/platform.h"
#include "platform/wince.h"

namespace {

constexpr int frame_bytes = 882;  // 20 ms at 44100 Hz

// Each header's lpData points into the buffer of the same index, so a buffer may be overwritten in
// place but not resized while its header is in use.
struct device {
    HWAVEOUT handle = nullptr;
    WAVEHDR headers[10];
    std::vector<char> buffers[10];
};

// The derived fields must agree: block align is 1 channel * 8 bits / 8 = 1 byte, and the byte rate
// is 44100 * 1. One byte is therefore one sample, and byte offsets in the capture are sample
// offsets.
WAVEFORMATEX pcm8() {
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 44100;
    f.nAvgBytesPerSec = 44100;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    return f;
}

// ASSERT_ macros work only in functions returning void, so the handle comes back through `d`. All
// ten headers end up prepared but none is written.
void open_device(device &d) {
    WAVEFORMATEX f = pcm8();
    ASSERT_EQ(waveOutGetNumDevs(), 1u);
    ASSERT_EQ(waveOutOpen(&d.handle, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    for (int i = 0; i < 10; i++) {
        // Buffer i holds the value i throughout, so a captured sample tells which header it came
        // from.
        d.buffers[i].assign(frame_bytes, char(i));
        memset(&d.headers[i], 0, sizeof(WAVEHDR));
        d.headers[i].lpData = d.buffers[i].data();
        d.headers[i].dwBufferLength = frame_bytes;
        ASSERT_EQ(waveOutPrepareHeader(d.handle, &d.headers[i], 32), MMSYSERR_NOERROR);
    }
}

// `time` is an absolute tick count, not a delay. PM_NOREMOVE leaves any message found in the
// queue.
void wait_until(DWORD time) {
    MSG m;
    while (GetTickCount() < time) PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
}

int done_count(device &d) {
    int n = 0;
    for (auto &h : d.headers) n += (h.dwFlags & WHDR_DONE) != 0;
    return n;
}

class PlatformWave : public ::testing::Test {
   protected:
    // The tests use absolute times and sample counts, so they rely on this call before each one to
    // start the clock and the capture from zero.
    void SetUp() override { platform_use_headless(); }
};

TEST_F(PlatformWave, HeadersPlayInOrderOneFrameEveryTwentyMilliseconds) {
    device d;
    open_device(d);
    for (auto &h : d.headers) ASSERT_EQ(waveOutWrite(d.handle, &h, 32), MMSYSERR_NOERROR);
    EXPECT_EQ(done_count(d), 0);
    EXPECT_EQ(headless_wave_queued(), 10);
    for (int k = 1; k <= 10; k++) {
        // Checks both sides of each boundary: for k = 3, two headers are done at 59 ms and the
        // third joins them at 60 ms.
        wait_until(DWORD(20 * k - 1));
        EXPECT_EQ(done_count(d), k - 1) << "at " << 20 * k - 1 << " ms";
        wait_until(DWORD(20 * k));
        EXPECT_EQ(done_count(d), k) << "at " << 20 * k << " ms";
        // The first k headers are the done ones.
        for (int i = 0; i < 10; i++) EXPECT_EQ((d.headers[i].dwFlags & WHDR_DONE) != 0, i < k) << i;
    }
    for (auto &h : d.headers) EXPECT_EQ(h.dwFlags & WHDR_INQUEUE, 0u);
    size_t count;
    const uint8_t *samples = headless_wave_samples(&count);
    ASSERT_EQ(count, size_t(10 * frame_bytes));
    // Looks inside each frame rather than at its edge: for i = 2, sample 2 * 882 + 100 = 1864 must
    // be 2.
    for (int i = 0; i < 10; i++) EXPECT_EQ(samples[i * frame_bytes + 100], i);
}

TEST_F(PlatformWave, RefillingDoneHeadersKeepsTheStreamInWritingOrder) {
    device d;
    open_device(d);
    for (auto &h : d.headers) waveOutWrite(d.handle, &h, 32);
    // As the frame loop does: each frame, refill whatever is done.
    int next_value = 10;
    for (DWORD t = 20; t <= 400; t += 20) {
        wait_until(t);
        for (int i = 0; i < 10; i++) {
            // A header still queued must be left alone, as writing it again would return
            // WAVERR_STILLPLAYING. At t = 20 only header 0 is done; it gets value 10 and goes
            // behind headers 1 to 9, to be heard as frame 10.
            if (!(d.headers[i].dwFlags & WHDR_DONE)) continue;
            memset(d.buffers[i].data(), next_value++, frame_bytes);
            ASSERT_EQ(waveOutWrite(d.handle, &d.headers[i], 32), MMSYSERR_NOERROR);
        }
    }
    size_t count;
    const uint8_t *samples = headless_wave_samples(&count);
    ASSERT_EQ(count, size_t(20 * frame_bytes)) << "one frame played every 20 ms";
    for (size_t f = 0; f < 20; f++) EXPECT_EQ(samples[f * frame_bytes], f) << f;
    // Each played header was written again at once, so the queue is as long at 400 ms as at the
    // start.
    EXPECT_EQ(headless_wave_queued(), 10);
}

TEST_F(PlatformWave, AnIdleDeviceStartsPlayingWhenWritten) {
    device d;
    open_device(d);
    // Leaves the open device without data for a second. Playing time must count from the write at
    // 1000 ms, not from the opening, so the two headers end at 1020 and 1040 ms.
    wait_until(1000);
    waveOutWrite(d.handle, &d.headers[0], 32);
    waveOutWrite(d.handle, &d.headers[1], 32);
    wait_until(1019);
    EXPECT_EQ(done_count(d), 0);
    wait_until(1020);
    EXPECT_EQ(done_count(d), 1);
    wait_until(1040);
    EXPECT_EQ(done_count(d), 2);
}

TEST_F(PlatformWave, HeaderRulesResetAndClose) {
    device d;
    open_device(d);
    // Zeroed flags mean no WHDR_PREPARED, which is what the write must refuse even though the data
    // pointer and length are valid.
    WAVEHDR unprepared = {};
    unprepared.lpData = d.buffers[0].data();
    unprepared.dwBufferLength = 10;
    EXPECT_EQ(waveOutWrite(d.handle, &unprepared, 32), WAVERR_UNPREPARED);
    waveOutWrite(d.handle, &d.headers[0], 32);
    waveOutWrite(d.handle, &d.headers[1], 32);
    // No time has passed since the writes, so header 0 is still queued, and writing, unpreparing
    // and closing must all be refused.
    EXPECT_EQ(waveOutWrite(d.handle, &d.headers[0], 32), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(d.handle, &d.headers[0], 32), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(d.handle), WAVERR_STILLPLAYING);
    // Reset: everything queued is done at once, and was never played.
    EXPECT_EQ(waveOutReset(d.handle), MMSYSERR_NOERROR);
    EXPECT_EQ(done_count(d), 2);
    size_t count;
    headless_wave_samples(&count);
    EXPECT_EQ(count, 0u);
    // Covers the two headers released by the reset and the eight that were prepared but never
    // written.
    for (auto &h : d.headers) {
        EXPECT_EQ(waveOutUnprepareHeader(d.handle, &h, 32), MMSYSERR_NOERROR);
        EXPECT_EQ(h.dwFlags & WHDR_PREPARED, 0u);
    }
    EXPECT_EQ(waveOutClose(d.handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(d.handle, &d.headers[0], 32), MMSYSERR_INVALHANDLE);
}

TEST_F(PlatformWave, VolumeIsKeptWhole) {
    device d;
    open_device(d);
    DWORD v = 0;
    ASSERT_EQ(waveOutGetVolume(d.handle, &v), MMSYSERR_NOERROR);
    // The low word is the left channel's volume and the high word the right's, so the initial
    // value is full volume on both.
    EXPECT_EQ(v, 0xFFFFFFFFu);
    ASSERT_EQ(waveOutSetVolume(d.handle, 0x50005000), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(d.handle, &v), MMSYSERR_NOERROR);
    EXPECT_EQ(v, 0x50005000u);
    EXPECT_EQ(headless_wave_volume(), 0x50005000u);
}

TEST_F(PlatformWave, NoDeviceAndBadRequests) {
    headless_wave_devices(0);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    HWAVEOUT h = nullptr;
    WAVEFORMATEX f = pcm8();
    EXPECT_NE(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    headless_wave_devices(1);
    // Device ids count from 0, so with one device id 1 is already out of range.
    EXPECT_EQ(waveOutOpen(&h, 1, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    WAVEFORMATEX odd = f;
    odd.wBitsPerSample = 12;
    EXPECT_EQ(waveOutOpen(&h, 0, &odd, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    ASSERT_EQ(waveOutOpen(&h, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // `h` is still open here, and the single device takes one opening at a time.
    HWAVEOUT second = nullptr;
    EXPECT_EQ(waveOutOpen(&second, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
}

TEST_F(PlatformWave, InstantModeAndTheWavFile) {
    headless_wave_instant(1);
    device d;
    open_device(d);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(waveOutWrite(d.handle, &d.headers[i], 32), MMSYSERR_NOERROR);
        // No wait_until comes between the write and this check: in instant mode the header is done
        // by the time waveOutWrite returns.
        EXPECT_TRUE(d.headers[i].dwFlags & WHDR_DONE);
    }
    char name[] = "/tmp/sw-wave-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // mkstemp has created the file and filled in its name; the descriptor isn't needed, as the
    // writer is given the name.
    close(fd);
    ASSERT_EQ(headless_write_wav(name), 0);
    FILE *f = fopen(name, "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than the expected 44 + 3 * 882 = 2690, so that a file that is too long shows
    // up in `n`.
    std::vector<uint8_t> file(44 + 3 * frame_bytes + 1);
    size_t n = fread(file.data(), 1, file.size(), f);
    fclose(f);
    remove(name);
    ASSERT_EQ(n, size_t(44 + 3 * frame_bytes));
    EXPECT_EQ(memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
    // WAV numbers are little-endian: 44100 is 0xAC44, stored as 44 AC 00 00.
    auto u32 = [&](int at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(file[22], 1);  // mono
    EXPECT_EQ(file[34], 8);  // 8 bits
    EXPECT_EQ(u32(40), uint32_t(3 * frame_bytes));
    // The second frame starts at 44 + 882 = 926 and must hold header 1's value, so the samples
    // follow the header directly and in order.
    EXPECT_EQ(file[44 + frame_bytes], 1);
    EXPECT_EQ(file[44 + 2 * frame_bytes], 2);
}

}  // namespace
