; Border bands at the T-states the program chooses. Every frame, a few lines
; into the top border, the border turns red, then blue some lines later, then green,
; and white again for the rest of the frame; the test records the T-state of
; each OUT and finds each band on the TV lines the beam drew then.
        org 0x8000

        include "wait_macro.inc"

start:  di
frame:  ei
        halt                    ; the frame's start, then the ROM's interrupt
        di
        wait 200                ; into the top border the TV shows
        ld a,2                  ; red
        out (0xFE),a
        wait 300                ; about 35 lines
        ld a,1                  ; blue
        out (0xFE),a
        wait 500                ; about 58 lines, into the paper
        ld a,4                  ; green
        out (0xFE),a
        wait 900                ; about 105 lines
        ld a,7                  ; white
        out (0xFE),a
        jr frame
