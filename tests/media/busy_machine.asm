; A program that keeps every part of the machine busy, for the test that
; saves it at any instruction and loads it back: the border and the speaker
; change at times that depend on the frame, the screen is written as the
; beam passes, R, MEMPTR (through BIT n,(HL)), Q (through SCF after an
; instruction that set F) and the alternate registers feed what it stores,
; and on the 128K models it pages RAM and plays the AY. It runs with the
; interrupt in IM 2 (a vector table of 0x92 at 0x9000) from an EI that
; stands right before HALT, so some frames stop in HALT and the EI mark.
        org 0x8000

start:  jp begin
; Where the hidden state is live, for the test to save there: before BIT
; n,(HL) (MEMPTR from LD A,(BC)), before the interrupt routine's RETI (the
; EI mark, while the ULA still holds INT), before SCF (Q from CP).
        defw at_bit, at_reti, at_scf

begin:  di
        ld sp,0x7FF0
        ld a,0x90
        ld i,a
        im 2
        ld hl,0x9000            ; the vector table, 257 bytes of 0x92
        ld (hl),0x92
        ld de,0x9001
        ld bc,256
        ldir
        ld a,(0x5B00)           ; nonzero: the model has an AY (set by the test)
        ld (has_ay),a
        ld hl,0x4000
        ld (cursor),hl

frame:  ei
        halt                    ; the interrupt at 0x9292 returns here
        ld a,(counter)
        inc a
        ld (counter),a
        ld b,a
        and 0x07
        or 0x10                 ; the speaker on, the border by the frame
        out (0xFE),a
        ld a,b
wait:   ld c,0x20               ; a delay that grows with the frame count
w1:     dec c
        jr nz,w1
        djnz wait
        ld hl,(cursor)
        ld bc,0xA8F0
        ld a,(bc)               ; MEMPTR 0xA8F1: bits 5 and 3 of its high byte set
        ld a,r                  ; R, MEMPTR and Q into what is stored
at_bit: bit 3,(hl)              ; F bits 5 and 3 from MEMPTR
        push af
        exx
        ex af,af'
        inc bc
        add a,c
        ex af,af'
        exx
        pop bc
        ld a,b
        adc a,c
        and 0xD7                ; bits 5 and 3 of A clear ...
        cp 0x28                 ; ... of F set
at_scf: scf                     ; Q: bits 5 and 3 from (Q xor F) or A, 0 after CP
        push af
        pop bc
        ld a,c
        xor b
        ld (hl),a               ; the screen, while the beam draws
        inc hl
        ld a,h
        cp 0x5B
        jr nz,keep
        ld h,0x40
keep:   ld (cursor),hl
        xor a
        out (0xFE),a            ; the speaker off, black border
        ld a,(has_ay)
        or a
        jp z,frame
        ld a,(counter)          ; the AY: tone A rising, noise, envelope
        ld bc,0xFFFD
        ld e,0
        out (c),e
        ld b,0xBF
        out (c),a
        ld b,0xFF
        ld e,7
        out (c),e
        ld b,0xBF
        ld e,0x36               ; tone A and noise C on
        out (c),e
        ld b,0xFF
        ld e,8
        out (c),e
        ld b,0xBF
        ld e,0x0F
        out (c),e
        ld b,0xFF
        ld e,6
        out (c),e
        ld b,0xBF
        out (c),a
        ld b,0xFF
        ld e,10
        out (c),e
        ld b,0xBF
        ld e,0x0C
        out (c),e
        and 0x07                ; a RAM page at 0xC000 by the frame
        or 0x10
        ld bc,0x7FFD
        out (c),a
        ld (0xC000),a
        jp frame

counter: defb 0
has_ay: defb 0
cursor: defw 0

        org 0x9292
isr:    ei                      ; IM 2: the vector 0x9292; within the ULA's pulse,
at_reti: reti                   ; only the EI mark keeps INT from being taken again
