; A custom tape loader, as games used: it reads a turbo block (pulses about
; half as long as the ROM's) by timing the edges of the EAR bit itself, then
; loads a standard block through the ROM's LD-BYTES.
;
; Turbo timing, in T-states: pilot 1000, sync 300 + 300, bit 0 two edges of
; 500, bit 1 two edges of 1000. The edge loop looks at the EAR bit every 45
; T-states, so a pilot pulse counts about 22 looks, a sync pulse about 7, a
; whole 0 bit about 22 and a whole 1 bit about 44.
;
; Results: the turbo bytes at 40000, 1 at 60000 when they came in, the
; standard block's 3 bytes at 50000 and the carry of LD-BYTES at 60001.
        org 32768

turbo_length    equ 6           ; flag, four data bytes, checksum
ld_bytes        equ 0x0556

start:  di
        ld ix,40000
        ld de,turbo_length
        call turbo_load
        ld (60000),a
        ld ix,50000
        ld de,3
        ld a,0xff               ; data block flag
        scf                     ; LOAD, not VERIFY
        call ld_bytes
        ld a,0
        adc a,0
        ld (60001),a
        ei
        ret

; Loads DE bytes to IX from the turbo signal. A = 1 when done.
turbo_load:
        in a,(254)
        and 0x40
        ld c,a                  ; C bit 6: the EAR level seen last
lead:   ld h,0                  ; pilot pulses in a row
lead1:  ld b,0
        call edge
        jr nc,lead              ; silence (the pause before the block): wait on
        ld a,b
        cp 16
        jr c,lead               ; too short for pilot: count again
        inc h
        ld a,h
        cp 200
        jr c,lead1
sync:   ld b,0                  ; enough pilot: wait for the short sync pulse
        call edge
        jr nc,fail
        ld a,b
        cp 16
        jr nc,sync
        ld b,0
        call edge               ; the second sync pulse
        jr nc,fail
next_byte:
        ld l,1                  ; the 1 marks when eight bits are in
next_bit:
        ld b,0
        call edge
        jr nc,fail
        call edge
        jr nc,fail
        ld a,b
        cp 34                   ; carry: shorter than a 1 bit
        ccf
        rl l
        jr nc,next_bit
        ld (ix+0),l
        inc ix
        dec de
        ld a,d
        or e
        jr nz,next_byte
        ld a,1
        ret
fail:   xor a
        ret

; Waits for the next change of the EAR bit, counting looks in B. Carry set
; at the edge, clear when B runs out (256 looks, about 11500 T-states).
edge:   inc b
        jr z,timeout
        in a,(254)
        xor c
        and 0x40
        jr z,edge
        ld a,c
        xor 0x40
        ld c,a
        scf
        ret
timeout:
        and a
        ret
