; Syncing on the floating bus as games do: with the bitmap clear and one
; attribute row in a colour of its own, read an unattached port until the ULA
; is seen fetching that row.
;
; The port is the word at `port` (0x8102), which the caller sets: 0x00FF on
; the 48K and 128K (A0 = 1 and A5-A7 = 1: nothing answers), 0x0FFD on the +3
; (the printer port's addresses, where its gate array shows its fetches).
;
; Result: the colour read at `result` (0x8100), and the processor halted with
; interrupts off. Where the port shows no fetches the loop never ends.
        org 0x8000

sync_colour     equ 0x4F        ; bright, white ink on blue paper (bit 0 set,
                                ; as the +3 reads every fetch)
result          equ 0x8100
port            equ 0x8102

start:  di
        ld hl,0x4000            ; bitmap clear: the fetched bitmap bytes read 0
        ld de,0x4001
        ld bc,0x17FF
        ld (hl),0
        ldir
        ld hl,0x5800            ; attributes: black ink on white paper
        ld de,0x5801
        ld bc,0x02FF
        ld (hl),0x38
        ldir
        ld hl,0x58A0            ; row 5 (paper lines 40-47) in the sync colour
        ld de,0x58A1
        ld bc,0x001F
        ld (hl),sync_colour
        ldir
        ld bc,(port)
        ei
        halt                    ; the frame's start
wait:   in a,(c)                ; 12
        cp sync_colour          ; 7
        jr z,found              ; 7 while not taken
        ld e,0                  ; 7: makes the pass an odd number of T-states
        jp wait                 ; 10: 43 T-states a pass, so the reads fall on
                                ; every phase of the ULA's 8
found:  ld (result),a
        di
        halt
