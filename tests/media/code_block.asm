; The CODE block of the BASIC test tape, loaded at 32768 by LOAD "" CODE and
; run by RANDOMIZE USR 32768: it leaves a mark in memory and on the border.
        org 32768

start:  ld a,2
        out (254),a             ; border red
        ld a,0x5a
        ld (40000),a            ; the mark the test looks for
        ld bc,1234              ; what USR returns
        ret
